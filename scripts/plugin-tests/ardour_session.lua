-- Drives Ardour headless (ardour7-lua, "None (Dummy)" backend) with the
-- plug-in on a stereo track. Two runs, each its own process:
--
--   create SESSION_DIR KIND PLUGIN_ID SECONDS NAMES=FRACTION...
--     records SECONDS of the backend's white noise on a new track, puts the
--     plug-in on it, sets the named parameters through Ardour's controls
--     (each value a fraction of the control's range: LV2 controls have the
--     parameter's real range, VST3 ones 0..1), bounces the recorded range
--     through the plug-in as "created", saves and closes.
--   reload SESSION_DIR KIND PLUGIN_ID NAMES...
--     opens the saved session, reports the named parameters as Ardour reads
--     them back from the plug-in, bounces again as "reloaded" and saves.
--
-- KIND is LV2 or VST3. NAMES is a control's name, or several separated by
-- "|" of which the first Ardour has is taken. Lines for the calling script:
--   SOURCE <file>            recorded source, one per channel in order
--   RANGE <start> <end>      bounced range in samples
--   CONTROL <name>           a control Ardour offers for the plug-in (create)
--   INITIAL <name> <value>   a named parameter's normalised value as Ardour
--                            reads it before anything was set (create)
--   PARAM <name> <value>     a parameter's normalised value after set/reload,
--                            under the name Ardour gives its control
--   HEARD <name> <value>     the same, read back once the plug-in had time to
--                            answer the writes (create)
--   BOUNCED <file>           the bounce's file, one per channel in order
--   HALVORN-ARDOUR-DONE      all went through (Ardour may then hang on exit)

local mode, session_dir, kind, plugin_id = arg[1], arg[2], arg[3], arg[4]
local session_name = "halvorn"
local track_name = "Guitar"
local rate = 48000

local function fail (message)
	print ("ARDOUR-TEST-ERROR " .. message)
	os.exit (1)
end

local function plugin_type ()
	if kind == "VST3" then return ARDOUR.PluginType.VST3 end
	if kind == "LV2" then return ARDOUR.PluginType.LV2 end
	fail ("unknown plug-in kind " .. tostring (kind))
end

local function start_engine ()
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	if not backend then fail ("no dummy backend") end
	-- The dummy backend's capture ports each play their own white noise.
	if backend:set_device_name ("Uniform White Noise") ~= 0 then fail ("device") end
	if backend:set_sample_rate (rate) ~= 0 then fail ("sample rate") end
	if AudioEngine:start (false) ~= 0 then fail ("engine did not start") end
end

-- Our plug-in is the track's first plug-in.
local function our_plugin (session)
	local track = session:route_by_name (track_name)
	if track:isnil () then fail ("track missing") end
	local proc = track:nth_plugin (0)
	if proc:isnil () then fail ("plug-in missing after load") end
	local plugin = proc:to_insert ():plugin (0)
	if plugin:get_info ().type ~= plugin_type () then fail ("plug-in of another kind") end
	if plugin:unique_id () ~= plugin_id then fail ("another plug-in: " .. plugin:unique_id ()) end
	return track, proc
end

-- VST3 parameters are named by their titles; LV2 ones are patch
-- properties that Ardour names "property-<plug-in URI>:<identifier>".
local function control_named (proc, names)
	local automatable = proc:to_automatable ()
	for name in names:gmatch ("[^|]+") do
		for p in automatable:all_automatable_params ():iter () do
			local control = automatable:automation_control (p, false)
			local full = control:name ()
			if full == name or full:sub (-(#name + 1)) == ":" .. name then return control end
		end
	end
	fail ("no control " .. names)
end

local function normalised (control)
	return (control:get_value () - control:lower ()) / (control:upper () - control:lower ())
end

-- Lets the plug-in's worker thread serve what the changes asked for.
local function settle (session)
	for _ = 1, 10 do
		sleep (0.1)
	end
	return session
end

-- Renders the track's recorded range through its plug-ins, as Ardour's
-- bounce does (offline, in the engine's block size), into new sources.
-- Not a session export: Debian's Ardour 7.3 corrupts its heap in the
-- export's port capture whenever a track carries a plug-in (its own reverb
-- included), and aborts in about one export in four.
local function bounce (session, name, first, last)
	local track = session:route_by_name (track_name):to_track ()
	local region = track:bounce_range (first, last, ARDOUR.InterThreadInfo (), track:main_outs (), false, name)
	if region:isnil () then fail ("bounce failed") end
	local audio = region:to_audioregion ()
	for c = 0, audio:n_channels () - 1 do
		print ("BOUNCED " .. audio:source (c):to_filesource ():path ())
	end
end

local function session_range (session)
	local track = session:route_by_name (track_name):to_track ()
	local region = nil
	for r in track:playlist ():region_list ():iter () do
		if region then fail ("more than one region") end
		region = r
	end
	if not region then fail ("no recorded region") end
	local first = region:position ():samples ()
	return region, first, first + region:length ():samples ()
end

local function create ()
	start_engine ()
	local session = create_session (session_dir, session_name, rate)
	if not session then fail ("session not created") end

	local tracks = session:new_audio_track (2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
	                                        ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	for c = 0, 1 do
		local port = track:input ():audio (c)
		port:disconnect_all ()
		if port:connect ("system:capture_" .. (c + 1)) ~= 0 then fail ("input not connected") end
	end

	-- Record the noise: this is the test signal on the timeline.
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	session:maybe_enable_record (false)
	session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local seconds = tonumber (arg[5])
	for _ = 1, seconds * 10 do sleep (0.1) end
	session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 50 do
		if session:transport_stopped () then break end
		sleep (0.1)
	end
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
	session:disable_record (false, false)
	for c = 0, 1 do track:input ():audio (c):disconnect_all () end

	local region, first, last = session_range (session)
	local audio = region:to_audioregion ()
	-- Played as recorded: without the region's short default fades.
	audio:set_fade_in_active (false)
	audio:set_fade_out_active (false)
	for c = 0, audio:n_channels () - 1 do
		print ("SOURCE " .. audio:source (c):to_filesource ():path ())
	end
	print ("RANGE " .. first .. " " .. last)

	local proc = ARDOUR.LuaAPI.new_plugin (session, plugin_id, plugin_type (), "")
	if proc:isnil () then fail ("plug-in " .. plugin_id .. " not found") end
	if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("plug-in not added") end
	local automatable = proc:to_automatable ()
	for p in automatable:all_automatable_params ():iter () do
		print ("CONTROL " .. automatable:automation_control (p, false):name ())
	end

	local settings = {}
	for i = 6, #arg do
		local name, value = arg[i]:match ("^(.+)=([%d.]+)$")
		if not name then fail ("bad setting " .. arg[i]) end
		settings[#settings + 1] = { control = control_named (proc, name), value = tonumber (value) }
	end
	settle (session)
	for _, setting in ipairs (settings) do
		print ("INITIAL " .. setting.control:name () .. " " .. normalised (setting.control))
	end
	for _, setting in ipairs (settings) do
		local control = setting.control
		control:set_value (control:lower () + setting.value * (control:upper () - control:lower ()),
		                   PBD.GroupControlDisposition.NoGroup)
		print ("PARAM " .. control:name () .. " " .. normalised (control))
	end
	settle (session)
	for _, setting in ipairs (settings) do
		print ("HEARD " .. setting.control:name () .. " " .. normalised (setting.control))
	end

	bounce (session, "created", first, last)
	if session:save_state ("", false, false, false, false, false) ~= 0 then fail ("session not saved") end
	close_session ()
end

local function reload ()
	start_engine ()
	local session = load_session (session_dir, session_name)
	if not session then fail ("session not loaded") end
	local _, proc = our_plugin (session)
	settle (session)
	for i = 5, #arg do
		local control = control_named (proc, arg[i])
		print ("PARAM " .. control:name () .. " " .. normalised (control))
	end
	local _, first, last = session_range (session)
	print ("RANGE " .. first .. " " .. last)
	bounce (session, "reloaded", first, last)
	-- Saved again, so that the state the plug-in gives back after reopening can be checked.
	if session:save_state ("", false, false, false, false, false) ~= 0 then fail ("session not saved") end
	close_session ()
end

if mode == "create" then
	create ()
elseif mode == "reload" then
	reload ()
else
	fail ("usage: create|reload ...")
end
print ("HALVORN-ARDOUR-DONE")
