-- tempo-bounce.lua -- with the session at 90 BPM and the plug-in's own tempo
-- at 120, does a capture get a loop of one beat at 90 BPM, and does the same
-- session export the same audio after the engine sat idle, transport stopped?
--
--   ardour7-lua tempo-bounce.lua <tools/ardour> <workdir> <vorl-lv2|vorl-vst3> <capture sample>
--
-- Track "T" holds the "VORL Signal Probe" (no MIDI: an audio track as it
-- usually is) and the plug-in at its defaults: follow host tempo on, manual
-- tempo 120, manual loop control with TIGHTEN at 0, initial loop 1/4, wet
-- mix 1. Its capture is automated from 0 to 1 at <capture sample>. Two
-- exports of the same 4 s, 1.3 s of idle engine between them. VORL_ARDOUR_PERIOD sets the engine period;
-- VORLTEMPO- lines are read by tempo-bounce.sh.

local HERE, WORK, KIND, AT = arg[1], arg[2], arg[3], tonumber (arg[4] or "96077")
local common = dofile (HERE .. "/session-common.lua")
local say, fail = common.reporter ("VORLTEMPO")
local SR, BPM = common.SR, 90
local FRAMES = 4 * SR

common.use_period ()
if not create_session (WORK .. "/session", "tempo", SR) then fail ("create_session failed") end

-- the session's tempo, as in Ardour's snippet s_tempo_map.lua
local tm = Temporal.TempoMap.fetch_writable ()
tm:set_tempo (Temporal.Tempo (BPM, BPM, 4), Temporal.timepos_t (0))
Temporal.TempoMap.update (tm)
tm = nil
sleep (0.3) -- the process thread picks the new map up

local tl = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tl:size () ~= 1 then fail ("no track") end
local track = tl:front ()
tl = nil
common.insert (track, ARDOUR.LuaAPI.new_luaproc (Session, "VORL Signal Probe"), 0, "the signal probe")
local vorl = common.insert_plugin (track, KIND, 1)

local ac = common.plugin_control (vorl, KIND, "Capture loop")
local al = ac:alist ()
al:clear_list ()
al:set_interpolation (Evoral.InterpolationStyle.Discrete)
al:add (Temporal.timepos_t (0), 0, false, false)
al:add (Temporal.timepos_t (AT), 1, false, false)
ac:set_automation_state (ARDOUR.AutoState.Play)
al, ac = nil, nil
say ("VORLTEMPO-READY kind=" .. KIND, "block=" .. Session:get_block_size ())

local first = common.read_wav (common.export (WORK .. "/out", "first", FRAMES))
common.drop_export ()
sleep (1.3) -- the engine runs on, transport stopped
local second = common.read_wav (common.export (WORK .. "/out", "second", FRAMES))
common.drop_export ()

-- How far the left channel is from repeating after <period> frames, over
-- half a second well inside the loop, relative to its energy there.
local function misfit (wav, period)
	local from, to, diff, energy = AT + SR // 6, AT + SR // 6 + SR // 2, 0, 0
	for n = from, to do
		local x = wav[n * wav.channels + 1]
		local d = wav[(n + period) * wav.channels + 1] - x
		diff, energy = diff + d * d, energy + x * x
	end
	if energy == 0 then fail ("the loop is silent") end
	return diff / energy
end

local beat = function (bpm) return math.floor (60 * SR / bpm + 0.5) end
say ("VORLTEMPO-RESULT kind=" .. KIND, "block=" .. Session:get_block_size (),
     string.format ("misfit90=%.3g misfit120=%.3g", misfit (first, beat (90)), misfit (first, beat (120))),
     "second_export_differs_at=" .. common.first_difference (first, second))

vorl, track = nil, nil
common.close_clean ()
say ("VORLTEMPO-OK")
