-- midi-capture.lua -- does a note that Ardour delivers to Tessaray VORL on an
-- audio track capture at the note's own sample?
--
--   ardour7-lua midi-capture.lua <tools/ardour> <workdir> <vorl-lv2|vorl-vst3> <note sample>
--
-- Track "T" holds the "VORL Signal Probe" (vorl-signal-probe.lua: a test
-- signal), the "VORL Note Probe" (vorl-note-probe.lua: one note-on at a
-- session sample) and the plug-in, which gets its MIDI from the note probe as
-- it would from a MIDI input on the track. Two renders
-- of the same 4 s: without the note and with it. The first frame at which
-- they differ is where the loop started; it must be the frame the note was
-- sent with. Ardour runs a track ahead of the transport by the output
-- latency, so the probe's clock is found in the render without the note: its
-- signal, which the plug-in passes unchanged until it captures.
-- VORL_ARDOUR_PERIOD sets the engine period; VORLMIDI- lines are read by
-- midi-capture.sh.

local HERE, WORK, KIND, AT = arg[1], arg[2], arg[3], tonumber (arg[4] or "96137")
local common = dofile (HERE .. "/session-common.lua")
local say, fail = common.reporter ("VORLMIDI")
local FRAMES = 4 * common.SR

common.use_period ()
if not create_session (WORK .. "/session", "midi", common.SR) then fail ("create_session failed") end
local tl = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tl:size () ~= 1 then fail ("no track") end
local track = tl:front ()
tl = nil

common.insert (track, ARDOUR.LuaAPI.new_luaproc (Session, "VORL Signal Probe"), 0, "the signal probe")
local probe = common.insert (track, ARDOUR.LuaAPI.new_luaproc (Session, "VORL Note Probe"), 1, "the note probe")
local vorl = common.insert_plugin (track, KIND, 2)
local midi_in = vorl:input_streams ():n_midi ()
say ("VORLMIDI-READY kind=" .. KIND, "block=" .. Session:get_block_size (), "midi_in=" .. midi_in)
if midi_in < 1 then fail ("the plug-in gets no MIDI") end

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

-- The shift d at which render frame e holds the probe's sample e - d.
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
say ("VORLMIDI-RESULT kind=" .. KIND, "block=" .. Session:get_block_size (), "shift=" .. shift,
     "note_frame=" .. (AT + shift), "first_change=" .. first)

probe, vorl, track = nil, nil, nil
common.close_clean ()
say ("VORLMIDI-OK")
