-- export-crash.lua -- does headless Ardour (ardour7-lua) survive repeated
-- exports of one session, and does what is inserted on the track matter?
--
--   ardour7-lua export-crash.lua <tools/ardour> <workdir> <kind> <exports> [<vst3 name>]
--
-- kind: none       the track alone; its gain is automated
--       stock      Ardour's own tempo-synced "ACE Delay" (LV2); its first control is automated
--       vorl-lv2   Tessaray VORL as LV2; "Capture loop" is automated
--       vorl-vst3  Tessaray VORL as VST3 (Ardour's scan cache must list it)
-- Every render: the same 4 s of a 48 kHz session, a fresh SimpleExport (the
-- previous one dropped at a quiet moment, as Ardour's own scripts do), a step
-- automation from 0 to 1 near 2 s. VORLCRASH- lines are read by
-- export-crash.sh. VORL_ARDOUR_PERIOD sets the engine period.

local HERE, WORK, KIND, EXPORTS = arg[1], arg[2], arg[3] or "none", tonumber (arg[4] or "6")
local common = dofile (HERE .. "/session-common.lua")
local say, fail = common.reporter ("VORLCRASH")
local SR = common.SR

common.use_period ()
if not create_session (WORK .. "/session", "crash", SR) then fail ("create_session failed") end
local tl = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tl:size () ~= 1 then fail ("no track") end
tl = nil
collectgarbage ()

local function track ()
	local r = Session:route_by_name ("T")
	if r:isnil () then fail ("track missing") end
	return r
end

-- the control that gets the step automation
local function automated_control ()
	if KIND == "none" then return track ():gain_control () end
	local proc = common.insert_plugin (track (), KIND, 0, arg[5])
	if KIND == "vorl-lv2" then return common.parameter_control (proc, "Capture loop") end
	local au, plug = proc:to_automatable (), proc:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_control (j) and plug:parameter_is_input (j) then
			local ac = au:automation_control (Evoral.Parameter (7, 0, j), false)
			if not ac:isnil () then return ac end
		end
	end
	fail ("no automatable parameter")
end

-- The automation is written anew before every render, as a script that
-- tries settings one render at a time does.
local ac = automated_control ()
local function automate (at)
	local al = ac:alist ()
	ac:set_automation_state (ARDOUR.AutoState.Off)
	al:clear_list ()
	al:set_interpolation (Evoral.InterpolationStyle.Discrete)
	al:add (Temporal.timepos_t (0), 0, false, false)
	al:add (Temporal.timepos_t (at), 1, false, false)
	ac:set_automation_state (ARDOUR.AutoState.Play)
end
say ("VORLCRASH-READY kind=" .. KIND, "block=" .. Session:get_block_size ())

for n = 1, EXPORTS do
	automate (2 * SR + 4801 * (n - 1))
	common.export (WORK .. "/out", "render" .. n, 4 * SR)
	say ("VORLCRASH-EXPORTED " .. n)
end
common.drop_export ()
ac = nil
common.close_clean ()
say ("VORLCRASH-OK")
