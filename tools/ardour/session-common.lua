-- session-common.lua -- what the headless Ardour 7 checks share: reporting,
-- the engine period, inserting a plug-in, exporting and reading the renders.
-- Loaded by the checks with dofile; they pass the prefix of their report lines.

local M = {}
M.SR = 48000
M.VORL_URI = "https://tessaray.com/plugins/vorl"
local PRESET = "5d3c1f0e-8f7a-4a7b-9a51-7c0e2b9d4e61" -- export-float.preset

function M.reporter (prefix)
	local function say (...)
		print (table.concat ({ ... }, " "))
		io.stdout:flush ()
	end
	local function fail (msg)
		say (prefix .. "-FAIL", msg)
		error (msg, 0)
	end
	M.fail = fail
	return say, fail
end

-- Objects that Lua's collector frees at random times corrupt luasession's
-- heap, so everything is let go at a quiet moment before the session closes.
function M.close_clean ()
	collectgarbage ()
	collectgarbage ()
	sleep (0.2)
	close_session ()
	collectgarbage ()
end

-- The engine period: the Dummy backend at VORL_ARDOUR_PERIOD frames per
-- cycle, when that is set.
function M.use_period ()
	local frames = tonumber (os.getenv ("VORL_ARDOUR_PERIOD") or "")
	if not frames then return end
	if AudioEngine:set_backend ("None (Dummy)", "Unit-Test", ""):isnil () then M.fail ("no Dummy backend") end
	if AudioEngine:set_buffer_size (frames) ~= 0 then M.fail ("cannot set the period to " .. frames) end
end

-- kind: stock (Ardour's own tempo-synced ACE Delay), vorl-lv2, vorl-vst3
-- (Ardour's VST3 scan cache must list it under <vst3 name>)
function M.plugin_id (kind, vst3_name)
	if kind == "stock" then return "urn:ardour:a-delay", ARDOUR.PluginType.LV2 end
	if kind == "vorl-lv2" then return M.VORL_URI, ARDOUR.PluginType.LV2 end
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == ARDOUR.PluginType.VST3 and p.name == (vst3_name or "Tessaray VORL") then
			return p.unique_id, p.type
		end
	end
	M.fail ("VST3 not in Ardour's scan cache")
end

function M.insert (route, proc, index, what)
	if proc:isnil () then M.fail ("cannot make " .. what) end
	if route:add_processor_by_index (proc, index, nil, true) ~= 0 then M.fail ("cannot insert " .. what) end
	return proc
end

function M.insert_plugin (route, kind, index, vst3_name)
	local id, type = M.plugin_id (kind, vst3_name)
	return M.insert (route, ARDOUR.LuaAPI.new_plugin (Session, id, type, ""), index, id)
end

-- The LV2's parameters are control ports: their controls in port order, and
-- one found by its label.
function M.parameter_controls (proc)
	local au, controls = proc:to_automatable (), {}
	for port = 0, 63 do
		local ac = au:automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
		if not ac:isnil () then controls[#controls + 1] = ac end
	end
	return controls
end

function M.parameter_control (proc, label)
	for _, ac in ipairs (M.parameter_controls (proc)) do
		if ac:desc ().label == label then return ac end
	end
	M.fail ("no control " .. label)
end

-- A parameter of the plug-in of <kind> by its label: the LV2's control port,
-- or the VST3's normalised parameter.
function M.plugin_control (proc, kind, label)
	if kind == "vorl-lv2" then return M.parameter_control (proc, label) end
	local plug = proc:to_insert ():plugin (0)
	for j = 0, plug:parameter_count () - 1 do
		if plug:parameter_is_input (j) and plug:parameter_label (j) == label then
			return proc:to_automatable ():automation_control (Evoral.Parameter (7, 0, j), false)
		end
	end
	M.fail ("no " .. label .. " parameter")
end

-- One fresh SimpleExport per render, the previous one dropped first, as a
-- reused one writes only a header.
local exporter = nil
function M.drop_export ()
	if not exporter then return end
	sleep (0.2)
	exporter = nil
	collectgarbage ()
	collectgarbage ()
end

function M.export (folder, name, frames)
	M.drop_export ()
	exporter = Session:simple_export ()
	if not exporter:set_preset (PRESET) then M.fail ("export preset missing") end
	exporter:set_folder (folder)
	exporter:set_range (0, frames)
	exporter:set_name (name)
	if not exporter:run_export () then M.fail ("export " .. name .. " failed") end
	return folder .. "/" .. name .. ".wav"
end

-- A 32-bit float WAV as { channels =, frames =, [i] = sample (interleaved, from 1) }.
function M.read_wav (path)
	local f = io.open (path, "rb")
	if not f then M.fail ("no render " .. path) end
	local bytes = f:read ("a")
	f:close ()
	if bytes:sub (1, 4) ~= "RIFF" or bytes:sub (9, 12) ~= "WAVE" then M.fail (path .. " is not a WAV file") end
	local pos, channels, format = 13, nil, nil
	while pos + 8 <= #bytes do
		local id, size = string.unpack ("<c4I4", bytes, pos)
		local body = pos + 8
		if id == "fmt " then
			format, channels = string.unpack ("<I2I2", bytes, body)
		elseif id == "data" then
			if format ~= 3 or not channels then M.fail (path .. " is not 32-bit float") end
			local wav = { channels = channels, frames = size // (4 * channels) }
			for i = 1, wav.frames * channels do
				wav[i] = string.unpack ("<f", bytes, body + 4 * (i - 1))
			end
			return wav
		end
		pos = body + size + (size % 2)
	end
	M.fail (path .. " has no data")
end

-- The first frame (from 0) at which two renders differ, or -1.
function M.first_difference (a, b)
	local n = math.min (a.frames, b.frames) * a.channels
	for i = 1, n do
		if a[i] ~= b[i] then return (i - 1) // a.channels end
	end
	return -1
end

return M
