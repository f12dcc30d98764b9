-- midi-capture.lua -- does a note that Ardour delivers to Tessaray VORL on an
-- audio track capture at the note's own sample?
--
--   ardour7-lua midi-capture.lua <tools/ardour> <workdir> <vorl-lv2|vorl-vst3> <note sample>
--
-- Track "T" of note-track.lua: signal probe, note probe, plug-in. Two
-- exports of the same 4 s, without the note and with it. The first frame at
-- which they differ is where the loop started; it must be the frame the note
-- was sent with, on the probe's clock, which runs ahead of the export by the
-- output latency.
-- VORL_ARDOUR_PERIOD sets the engine period; VORLMIDI- lines are read by
-- midi-capture.sh.

local HERE, WORK, KIND, AT = arg[1], arg[2], arg[3], tonumber (arg[4] or "96137")
local common = dofile (HERE .. "/session-common.lua")
local say = common.reporter ("VORLMIDI")
local notes = dofile (HERE .. "/note-track.lua") (common, HERE)
local FRAMES = 4 * common.SR

local track, probe, vorl = notes.open (WORK, "midi", KIND)
say ("VORLMIDI-READY kind=" .. KIND, "block=" .. Session:get_block_size (), "midi_in=" .. vorl:input_streams ():n_midi ())

local before, after = notes.export_pair (WORK, probe, FRAMES, AT)
local shift = notes.probe_shift (before)
local first = common.first_difference (before, after)
say ("VORLMIDI-RESULT kind=" .. KIND, "block=" .. Session:get_block_size (), "shift=" .. shift,
     "note_frame=" .. (AT + shift), "first_change=" .. first)

probe, vorl, track = nil, nil, nil
common.close_clean ()
say ("VORLMIDI-OK")
