-- quantize-capture.lua -- with Quantize at 1/4, does a note that Ardour
-- delivers to Tessaray VORL on an audio track capture on the next beat?
--
--   ardour7-lua quantize-capture.lua <tools/ardour> <workdir> <vorl-lv2|vorl-vst3> <note sample>
--
-- The track of midi-capture.lua (signal probe, note probe, plug-in), the
-- session at Ardour's default 120 BPM (a beat every 24000 frames), the
-- plug-in's Quantize set to "1/4". Two exports of the same 4 s, without the
-- note and with it; the first frame at which they differ is where the loop
-- started. It must be the export's frame of the first beat after the note:
-- the note is sent on the probe's clock, which runs ahead of the export by
-- the output latency (see midi-capture.lua), while the plug-in is told the
-- position as it will be heard, the export's. VORL_ARDOUR_PERIOD sets the
-- engine period; VORLQUANT- lines are read by quantize-capture.sh.

local HERE, WORK, KIND, AT = arg[1], arg[2], arg[3], tonumber (arg[4] or "100000")
local common = dofile (HERE .. "/session-common.lua")
local say, fail = common.reporter ("VORLQUANT")
local FRAMES = 4 * common.SR
local BEAT = common.SR // 2

common.use_period ()
if not create_session (WORK .. "/session", "quantize", common.SR) then fail ("create_session failed") end
local tl = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tl:size () ~= 1 then fail ("no track") end
local track = tl:front ()
tl = nil

common.insert (track, ARDOUR.LuaAPI.new_luaproc (Session, "VORL Signal Probe"), 0, "the signal probe")
local probe = common.insert (track, ARDOUR.LuaAPI.new_luaproc (Session, "VORL Note Probe"), 1, "the note probe")
local vorl = common.insert_plugin (track, KIND, 2)
if vorl:input_streams ():n_midi () < 1 then fail ("the plug-in gets no MIDI") end

-- The Quantize control: a port of the LV2 (its index), a normalised
-- parameter of the VST3; "1/4" is the fourth of five choices either way.
local function quantize_control ()
	if KIND == "vorl-lv2" then return common.parameter_control (vorl, "Quantize") end
	local plug = vorl:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_input (j) and plug:parameter_label (j) == "Quantize" then
			return vorl:to_automatable ():automation_control (Evoral.Parameter (7, 0, j), false)
		end
	end
	fail ("no Quantize parameter")
end
local ac = quantize_control ()
local desc = ac:desc ()
ac:set_value (desc.lower + (desc.upper - desc.lower) * 3 / 4, PBD.GroupControlDisposition.NoGroup)
say ("VORLQUANT-READY kind=" .. KIND, "block=" .. Session:get_block_size (), "quantize=" .. ac:get_value ())
ac, desc = nil, nil

local function render (name, at)
	if not ARDOUR.LuaAPI.set_processor_param (probe, 0, at) then fail ("cannot set the note") end
	return common.export (WORK .. "/out", name, FRAMES)
end
local plain = render ("plain", -1)
local noted = render ("note", AT)
common.drop_export ()

-- the signal probe's signal (see vorl-signal-probe.lua)
local function signal (n)
	local burst = 0
	if n % 6000 < 400 then burst = 0.5 * math.sin (0.9 * n) end
	return 0.2 * math.sin (0.01 * n) + burst
end

local function probe_shift (wav)
	for d = -4096, 4096 do
		local matches = true
		for e = 6000, 6400 do
			if math.abs (wav[e * wav.channels + 1] - signal (e - d)) > 1e-6 then
				matches = false
				break
			end
		end
		if matches then return d end
	end
	fail ("the render without the note is not the probe's signal")
end

local before = common.read_wav (plain)
local shift = probe_shift (before)
local first = common.first_difference (before, common.read_wav (noted))
local beat = -(-AT // BEAT) * BEAT
say ("VORLQUANT-RESULT kind=" .. KIND, "block=" .. Session:get_block_size (), "shift=" .. shift,
     "note_frame=" .. (AT + shift), "beat_frame=" .. beat, "first_change=" .. first)

probe, vorl, track = nil, nil, nil
common.close_clean ()
say ("VORLQUANT-OK")
