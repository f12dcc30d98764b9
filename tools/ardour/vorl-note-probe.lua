ardour {
	["type"]    = "dsp",
	name        = "VORL Note Probe",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Tessaray",
	description = [[Test source for the headless checks of Tessaray VORL: passes its
audio on and sends one note-on (note 72, velocity 100) at the session sample
"Note at" while the transport rolls; -1 sends none.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2, midi_out = 1 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Note at", min = -1, max = 16000000, default = -1, integer = true } }
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
	local at = CtrlPorts:array ()[1]
	local start = Session:transport_sample ()
	-- event times count from 1
	if at >= 0 and Session:transport_rolling () and at >= start and at < start + n_samples then
		midiout[1] = { time = at - start + 1, data = { 0x90, 72, 100 } }
	end
end
