-- export-crash.lua -- does headless Ardour (ardour7-lua) survive repeated
-- exports of one session, and does what is inserted on the track matter?
--
--   ardour7-lua export-crash.lua <workdir> <kind> <exports> [<vst3 name>]
--
-- kind: none       the track alone; its gain is automated
--       stock      Ardour's own tempo-synced "ACE Delay" (LV2); its first control is automated
--       vorl-lv2   Tessaray VORL as LV2; "Capture loop" is automated
--       vorl-vst3  Tessaray VORL as VST3 (Ardour's scan cache must list it)
-- Every render: the same 4 s of a 48 kHz session with a sine region, a
-- fresh SimpleExport (the previous one dropped at a quiet moment, as Ardour's
-- own scripts do), a step automation from 0 to 1 near 2 s. VORLCRASH- lines
-- are read by export-crash.sh. VORLCRASH_BUFSIZE sets the engine period.

local WORK, KIND, EXPORTS = arg[1], arg[2] or "none", tonumber (arg[3] or "6")
local SR, NSAMP = 48000, 4 * 48000
local PRESET = "5d3c1f0e-8f7a-4a7b-9a51-7c0e2b9d4e61"

local function say (...)
	print (table.concat ({ ... }, " "))
	io.stdout:flush ()
end

local function fail (msg)
	say ("VORLCRASH-FAIL", msg)
	error (msg, 0)
end

local function close_clean ()
	collectgarbage ()
	collectgarbage ()
	sleep (0.2)
	close_session ()
	collectgarbage ()
end

local BUFSIZE = tonumber (os.getenv ("VORLCRASH_BUFSIZE") or "")
if BUFSIZE then
	if AudioEngine:set_backend ("None (Dummy)", "Unit-Test", ""):isnil () then fail ("no Dummy backend") end
	if AudioEngine:set_buffer_size (BUFSIZE) ~= 0 then fail ("cannot set the period to " .. BUFSIZE) end
end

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
local function plugin_id ()
	if KIND == "stock" then return "urn:ardour:a-delay", ARDOUR.PluginType.LV2 end
	if KIND == "vorl-lv2" then return "https://tessaray.com/plugins/vorl", ARDOUR.PluginType.LV2 end
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == ARDOUR.PluginType.VST3 and p.name == (arg[4] or "Tessaray VORL") then
			return p.unique_id, p.type
		end
	end
	fail ("VST3 not in Ardour's scan cache")
end

local function automated_control ()
	if KIND == "none" then return track ():gain_control () end
	local id, kind = plugin_id ()
	local proc = ARDOUR.LuaAPI.new_plugin (Session, id, kind, "")
	if proc:isnil () then fail ("new_plugin failed for " .. id) end
	if track ():add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("cannot insert " .. id) end
	local au, plug = proc:to_automatable (), proc:to_insert ():plugin (0)
	if KIND == "vorl-lv2" then
		-- its parameters are LV2 properties, keyed by URID
		for urid = 1, 20000 do
			local ac = au:automation_control (Evoral.Parameter (8, 0, urid), false)
			if not ac:isnil () and ac:desc ().label == "Capture loop" then return ac end
		end
		fail ("no Capture loop property")
	end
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

local exporter = nil
for n = 1, EXPORTS do
	if exporter then
		sleep (0.2)
		exporter = nil
		collectgarbage ()
		collectgarbage ()
	end
	automate (2 * SR + 4801 * (n - 1))
	exporter = Session:simple_export ()
	if not exporter:set_preset (PRESET) then fail ("export preset missing") end
	exporter:set_folder (WORK .. "/out")
	exporter:set_range (0, NSAMP)
	exporter:set_name ("render" .. n)
	if not exporter:run_export () then fail ("export " .. n .. " failed") end
	say ("VORLCRASH-EXPORTED " .. n)
end
sleep (0.2)
exporter = nil
ac = nil
collectgarbage ()
close_clean ()
say ("VORLCRASH-OK")
