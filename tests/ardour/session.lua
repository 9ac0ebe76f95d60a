-- Ardour (ardour7-lua, the Dummy backend) driven as a user drives it, in one
-- of two steps, each its own ardour7-lua run (tests/ardour/ardour-session.sh
-- runs them in order):
--   create  a new session with one stereo track carrying the harness's signal
--           (signal.lua) and the plug-in under test; applies a preset and/or
--           values; exports first when asked (HARNESS_EXPORT_FIRST); saves
--   export  loads the saved session, prints the plug-in's values as Ardour
--           restored them ("value INDEX VALUE"), exports the master bus over
--           the given length to a float WAV
-- Settings come from the environment (HARNESS_*; see ardour-session.sh).

local function setting (name, default)
	local v = os.getenv ("HARNESS_" .. name)
	if v == nil or v == "" then
		if default == nil then error ("HARNESS_" .. name .. " is not set") end
		return default
	end
	return v
end

local mode = setting ("MODE")
local dir = setting ("SESSION_DIR")
local name = setting ("SESSION_NAME", "harness")
local rate = math.tointeger (tonumber (setting ("RATE", "48000")))
local block = math.tointeger (tonumber (setting ("BLOCK", "512")))
local track_name = "Echo"

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_sample_rate (rate)
backend:set_buffer_size (block)

-- The plug-in as the format names it: an LV2 URI, a VST 2.4 plug-in's name
-- as Ardour's scanner found it, a VST3 plug-in's name.
local function plugin_type (format)
	if format == "lv2" then return ARDOUR.PluginType.LV2 end
	if format == "vst2" then return ARDOUR.PluginType.LXVST end
	if format == "vst3" then return ARDOUR.PluginType.VST3 end
	error ("unknown plug-in format " .. format)
end

-- The plug-in is the track's second plug-in; the signal its first.
local function plugin_insert (route)
	local proc = route:nth_plugin (1)
	assert (not proc:isnil (), "the track carries no plug-in after the signal")
	return proc
end

-- "INDEX=VALUE;INDEX=VALUE": control inputs by index, in the plug-in's own
-- values (LV2: the port's value; VST 2.4: normalised).
local function apply_values (proc, text)
	for index, value in string.gmatch (text, "(%d+)=([^;]+)") do
		assert (ARDOUR.LuaAPI.set_processor_param (proc, tonumber (index), tonumber (value)),
			"cannot set parameter " .. index)
	end
end

local function print_values (proc)
	local plugin = proc:to_insert ():plugin (0)
	for n = 0, plugin:parameter_count () - 1 do
		local value, refs = ARDOUR.LuaAPI.get_processor_param (proc, n, true)
		if not refs[3] then break end
		print (string.format ("value %d %.9g", n, value))
	end
end

-- The master bus from the session start over the given length, to a float
-- WAV file in the export folder.
local function export_master (file_name)
	local seconds = tonumber (setting ("EXPORT_SECONDS"))
	local export = Session:simple_export ()
	assert (export:set_preset (setting ("EXPORT_PRESET")), "no export preset " .. setting ("EXPORT_PRESET"))
	export:set_folder (setting ("EXPORT_DIR"))
	export:set_name (file_name)
	export:set_range (0, math.tointeger (seconds * rate))
	assert (export:run_export (), "the export failed")
end

if mode == "create" then
	local format = setting ("FORMAT")
	assert (create_session (dir, name, rate), "cannot create the session in " .. dir)
	do
	local tracks = Session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true)
	assert (tracks:size () == 1, "no track")
	local route = Session:route_by_name (track_name)

	-- signal.lua, which ardour-session.sh put among Ardour's Lua plug-ins.
	local signal = ARDOUR.LuaAPI.new_plugin (Session, "Harness Signal", ARDOUR.PluginType.Lua, "")
	assert (not signal:isnil (), "the signal script did not load")
	assert (route:add_processor_by_index (signal, 0, nil, true) == 0, "cannot add the signal")

	local proc = ARDOUR.LuaAPI.new_plugin (Session, setting ("PLUGIN"), plugin_type (format), "")
	assert (not proc:isnil (), "Ardour does not know the plug-in " .. setting ("PLUGIN"))
	assert (route:add_processor_by_index (proc, 1, nil, true) == 0, "cannot add the plug-in")

	-- Straight through: no panning on the track or the master bus.
	route:panner_shell ():set_bypassed (true)
	Session:master_out ():panner_shell ():set_bypassed (true)

	local preset = setting ("PRESET", "-")
	if preset ~= "-" then
		local plugin = proc:to_insert ():plugin (0)
		local record = plugin:preset_by_label (preset)
		assert (record and record.uri ~= "", "no preset labelled " .. preset)
		assert (plugin:load_preset (record), "cannot load the preset " .. preset)
	end
	apply_values (proc, setting ("VALUES", ""))
	print_values (proc)
	if setting ("EXPORT_FIRST", "") ~= "" then export_master (setting ("EXPORT_NAME")) end
	assert (Session:save_state ("", false, false, false, false, false) == 0, "cannot save the session")
	end
	-- Lua lets go of the track and its plug-ins before the session closes:
	-- held past it, a route is destroyed by Lua's collector after Ardour has
	-- freed its inputs and outputs, and reads freed memory (valgrind shows it;
	-- with a plug-in of more controls glibc then aborts).
	collectgarbage ()
	close_session ()
	print ("harness: create done")
elseif mode == "export" then
	assert (load_session (dir, name), "cannot load the session in " .. dir)
	do
		local route = Session:route_by_name (track_name)
		assert (not route:isnil (), "the reloaded session has no track " .. track_name)
		print_values (plugin_insert (route))
		export_master (setting ("EXPORT_NAME"))
	end
	collectgarbage ()  -- as after the create step
	close_session ()
	print ("harness: export done")
else
	error ("unknown mode " .. mode)
end
quit ()
