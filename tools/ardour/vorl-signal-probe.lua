ardour {
	["type"]    = "dsp",
	name        = "VORL Signal Probe",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Tessaray",
	description = [[Test source for the headless checks of Tessaray VORL: writes a
signal that depends only on the session position to both outputs.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- A low sine with short bursts: a loop of it differs from it at every sample.
-- Global, so that note-track.lua can read it from this script to find where
-- it lands.
function signal (n)
	local burst = 0
	if n % 6000 < 400 then burst = 0.5 * math.sin (0.9 * n) end
	return 0.2 * math.sin (0.01 * n) + burst
end

function dsp_run (_, outs, n_samples)
	local start = Session:transport_sample ()
	local a = {}
	for s = 1, n_samples do
		a[s] = signal (start + s - 1)
	end
	for c = 1, #outs do
		outs[c]:set_table (a, n_samples)
	end
end
