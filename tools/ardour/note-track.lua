-- note-track.lua -- what the note checks (midi-capture.lua, quantize-capture.lua)
-- share: the track, the two exports and the probe's clock.
-- Loaded with dofile and called with the checks' session-common table and
-- the folder of the scripts:
--   local notes = dofile (HERE .. "/note-track.lua") (common, HERE)

return function (common, here)
	local M = {}

	-- Session <name> with track "T": the "VORL Signal Probe" (a test signal),
	-- the "VORL Note Probe" (one note-on at a session sample) and the plug-in,
	-- which gets its MIDI from the note probe as it would from a MIDI input on
	-- the track. Returns the track, the note probe and the plug-in.
	function M.open (work, name, kind)
		common.use_period ()
		if not create_session (work .. "/session", name, common.SR) then common.fail ("create_session failed") end
		local tl = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		if tl:size () ~= 1 then common.fail ("no track") end
		local track = tl:front ()
		tl = nil

		common.insert (track, ARDOUR.LuaAPI.new_luaproc (Session, "VORL Signal Probe"), 0, "the signal probe")
		local probe = common.insert (track, ARDOUR.LuaAPI.new_luaproc (Session, "VORL Note Probe"), 1, "the note probe")
		local vorl = common.insert_plugin (track, kind, 2)
		if vorl:input_streams ():n_midi () < 1 then common.fail ("the plug-in gets no MIDI") end
		return track, probe, vorl
	end

	-- Two exports of the first <frames> frames, without the note and with it
	-- at session sample <at>, read back.
	function M.export_pair (work, probe, frames, at)
		local function render (name, note)
			if not ARDOUR.LuaAPI.set_processor_param (probe, 0, note) then common.fail ("cannot set the note") end
			return common.export (work .. "/out", name, frames)
		end
		local plain = render ("plain", -1)
		local noted = render ("note", at)
		common.drop_export ()
		return common.read_wav (plain), common.read_wav (noted)
	end

	-- The signal probe's signal, taken from its own script so that the two
	-- cannot drift apart; ardour {} is the script's header, not needed here.
	local probe_script = setmetatable ({ ardour = function () end }, { __index = _G })
	assert (loadfile (here .. "/vorl-signal-probe.lua", "t", probe_script)) ()
	local signal = probe_script.signal

	-- The shift d at which export frame e holds the probe's sample e - d: Ardour
	-- runs a track ahead of the transport by the output latency, so the probe's
	-- clock is found in the export without the note, which the plug-in passes
	-- unchanged until it captures.
	function M.probe_shift (wav)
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
		common.fail ("the render without the note is not the probe's signal")
	end

	return M
end
