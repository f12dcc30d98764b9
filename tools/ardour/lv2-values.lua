-- lv2-values.lua -- what Ardour 7 shows on the LV2's parameter controls: after
-- inserting it, and after a save and re-open of the session with a float, a
-- menu and a switch set through Ardour's own controls ("Wet mix" 0.25,
-- "Filter mode" 2, Band-pass, "Follow host tempo" off).
--
--   ardour7-lua lv2-values.lua <tools/ardour> <workdir> [reopen]
--
-- With "reopen", the session already in <workdir>/session (one saved by an
-- earlier version) is opened, reported on, "Drive" set to 0.5 (Ardour keeps
-- the plug-in's state anew only when something changed) and saved again.
--
-- Prints VORLVALUES-CONTROL lines (label, the value Ardour's control reads,
-- the default Ardour read from the plug-in's description) and the folder of
-- the saved session, whose LV2 state lv2-values.sh decodes.

local HERE, WORK, MODE = arg[1], arg[2], arg[3]
local common = dofile (HERE .. "/session-common.lua")
local say, fail = common.reporter ("VORLVALUES")

local function report (when)
	for _, ac in ipairs (common.parameter_controls (Session:route_by_name ("T"):nth_plugin (0))) do
		say ("VORLVALUES-CONTROL " .. when, string.format ("%-22s ardour=%-8g default=%g", ac:desc ().label, ac:get_value (), ac:desc ().normal))
	end
end

if MODE == "reopen" then
	common.use_period ()
	if not load_session (WORK .. "/session", "values") then fail ("opening the saved session failed") end
	sleep (1)
	report ("reopened")
	common.parameter_control (Session:route_by_name ("T"):nth_plugin (0), "Drive"):set_value (0.5, PBD.GroupControlDisposition.NoGroup)
	sleep (0.5)
	Session:save_state ("", false, false, false, false, false)
	common.close_clean ()
	say ("VORLVALUES-OK")
	return
end

common.use_period ()
if not create_session (WORK .. "/session", "values", common.SR) then fail ("create_session failed") end
local tl = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tl:size () ~= 1 then fail ("no track") end
common.insert_plugin (tl:front (), "vorl-lv2", 0)
tl = nil

sleep (1) -- the engine runs the plug-in
report ("inserted")
for label, value in pairs ({ ["Wet mix"] = 0.25, ["Filter mode"] = 2, ["Follow host tempo"] = 0 }) do
	local ac = common.parameter_control (Session:route_by_name ("T"):nth_plugin (0), label)
	ac:set_value (value, PBD.GroupControlDisposition.NoGroup)
end
sleep (0.5)
report ("set")
Session:save_state ("", false, false, false, false, false)
common.close_clean ()

if not load_session (WORK .. "/session", "values") then fail ("re-open failed") end
sleep (1)
report ("reopened")
common.close_clean ()
say ("VORLVALUES-OK")
