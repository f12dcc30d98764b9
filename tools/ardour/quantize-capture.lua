-- quantize-capture.lua -- with Quantize at 1/4, does a note that Ardour
-- delivers to Tessaray VORL on an audio track capture on the next beat?
--
--   ardour7-lua quantize-capture.lua <tools/ardour> <workdir> <vorl-lv2|vorl-vst3> <note sample>
--
-- The track of note-track.lua (signal probe, note probe, plug-in), the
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
local say = common.reporter ("VORLQUANT")
local notes = dofile (HERE .. "/note-track.lua") (common, HERE)
local FRAMES = 4 * common.SR
local BEAT = common.SR // 2

local track, probe, vorl = notes.open (WORK, "quantize", KIND)

-- "1/4" is the fourth of five choices of the LV2's port and of the VST3's
-- normalised parameter alike.
local ac = common.plugin_control (vorl, KIND, "Quantize")
local desc = ac:desc ()
ac:set_value (desc.lower + (desc.upper - desc.lower) * 3 / 4, PBD.GroupControlDisposition.NoGroup)
say ("VORLQUANT-READY kind=" .. KIND, "block=" .. Session:get_block_size (), "quantize=" .. ac:get_value ())
ac, desc = nil, nil

local before, after = notes.export_pair (WORK, probe, FRAMES, AT)
local shift = notes.probe_shift (before)
local first = common.first_difference (before, after)
local beat = -(-AT // BEAT) * BEAT
say ("VORLQUANT-RESULT kind=" .. KIND, "block=" .. Session:get_block_size (), "shift=" .. shift,
     "note_frame=" .. (AT + shift), "beat_frame=" .. beat, "first_change=" .. first)

probe, vorl, track = nil, nil, nil
common.close_clean ()
say ("VORLQUANT-OK")
