-- lv2-values.lua -- what Ardour 7 shows on the LV2's parameter controls: after
-- inserting it (the plug-in reports every value with patch:Set in its first
-- run), and after a save and re-open of the session with "Wet mix" set to
-- 0.25 through Ardour's own control.
--
--   ardour7-lua lv2-values.lua <tools/ardour> <workdir>
--
-- Prints VORLVALUES-CONTROL lines (label, the value Ardour's control reads,
-- the default Ardour read from the plug-in's description) and the folder of
-- the saved session, whose LV2 state lv2-values.sh decodes.

local HERE, WORK = arg[1], arg[2]
local common = dofile (HERE .. "/session-common.lua")
local say, fail = common.reporter ("VORLVALUES")

common.use_period ()
if not create_session (WORK .. "/session", "values", common.SR) then fail ("create_session failed") end
local tl = Session:new_audio_track (2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tl:size () ~= 1 then fail ("no track") end
common.insert_plugin (tl:front (), "vorl-lv2", 0)
tl = nil

local function report (when)
	for _, ac in ipairs (common.parameter_controls (Session:route_by_name ("T"):nth_plugin (0))) do
		say ("VORLVALUES-CONTROL " .. when, string.format ("%-22s ardour=%-8g default=%g", ac:desc ().label, ac:get_value (), ac:desc ().normal))
	end
end

sleep (1) -- the engine runs the plug-in, which reports its values
report ("inserted")
local mix = common.parameter_control (Session:route_by_name ("T"):nth_plugin (0), "Wet mix")
mix:set_value (0.25, PBD.GroupControlDisposition.NoGroup)
mix = nil
sleep (0.5)
report ("set")
Session:save_state ("", false, false, false, false, false)
common.close_clean ()

if not load_session (WORK .. "/session", "values") then fail ("re-open failed") end
sleep (1)
report ("reopened")
common.close_clean ()
say ("VORLVALUES-OK")
