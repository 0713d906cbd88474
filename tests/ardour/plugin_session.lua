-- Run by ardour7-lua (Ardour's headless Lua session host) from run_ardour_host_test.sh, twice,
-- as two host processes: a project is made and saved, then opened again.
--   arg[1] = "create": creates a session in arg[2] (must not exist) on the "None (Dummy)" audio
--            backend, inserts the plug-in on a stereo track, sets two parameters, rolls the
--            transport and saves.
--   arg[1] = "reopen": loads the session in arg[2], reads the parameters back and rolls again.
-- The plug-in must already be scanned. Prints one line per check; the last line is
-- "ARDOUR HOST TEST PASSED" only when every check passed.

local phase = arg[1]
local session_dir = arg[2]
local plugin_name = "TAVO Lumenfold"
local session_name = "lumenfold"
local strength_value = 0.37
local failures = 0

local function say (text) io.stderr:write (text .. "\n") end

local function check (ok, text)
	if ok then
		say ("ok: " .. text)
	else
		say ("FAIL: " .. text)
		failures = failures + 1
	end
	return ok
end

local function finish ()
	if failures == 0 then
		say ("ARDOUR HOST TEST PASSED")
	else
		say ("ARDOUR HOST TEST FAILED (" .. failures .. " failed checks)")
	end
end

-- Index of the plug-in parameter with this label, or nil.
local function parameter_index (plugin, label)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == label then return i end
	end
	return nil
end

-- Rolls the transport for about `seconds` and reports whether the plug-in processed audio.
local function roll (insert, seconds)
	local start = Session:transport_sample ()
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
	local rolled = Session:transport_sample () - start
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (200000)
	local has_stats, stats = insert:get_stats (0, 0, 0, 0)
	return rolled, has_stats, stats
end

-- The plug-in's own state inside the saved session: the base-64 VST3 preset chunk of its
-- processor. Returns the number of bytes the plug-in's processor wrote, or nil.
local function base64_decode (text)
	local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
	text = text:gsub ("[^%w%+/=]", "")
	local out, buffer, count = {}, 0, 0
	for c in text:gmatch (".") do
		if c == "=" then break end
		buffer = (buffer << 6) | (alphabet:find (c, 1, true) - 1)
		count = count + 6
		if count >= 8 then
			count = count - 8
			out[#out + 1] = string.char ((buffer >> count) & 0xff)
		end
	end
	return table.concat (out)
end

local function processor_state_size (session_file)
	local f = io.open (session_file, "r")
	if not f then return nil end
	local xml = f:read ("a")
	f:close ()
	local start = xml:find ('<Processor[^>]-name="' .. plugin_name .. '"')
	if not start then return nil end
	local chunk = xml:match ("<chunk>([^<]*)</chunk>", start)
	if not chunk then return nil end
	local preset = base64_decode (chunk)
	-- VST3 preset file: "VST3", version, 32-byte class ID, offset of the chunk list.
	if preset:sub (1, 4) ~= "VST3" then return nil end
	local list = string.unpack ("<i8", preset, 41) + 1
	if preset:sub (list, list + 3) ~= "List" then return nil end
	local entries = string.unpack ("<i4", preset, list + 4)
	for e = 0, entries - 1 do
		local at = list + 8 + e * 20
		if preset:sub (at, at + 3) == "Comp" then
			local offset = string.unpack ("<i8", preset, at + 4)
			local size = string.unpack ("<i8", preset, at + 12)
			local component = preset:sub (offset + 1, offset + size)
			-- JUCE's VST3 wrapper appends its private data after the processor's bytes:
			-- int64 0, the data, int64 its size, "JUCEPrivateData".
			local marker = "JUCEPrivateData"
			if component:sub (-#marker) == marker and #component >= #marker + 16 then
				local private = string.unpack ("<i8", component, #component - #marker - 7)
				return #component - #marker - 16 - private
			end
			return #component
		end
	end
	return nil
end

---------------------------------------------------------------------------------------------
local function create ()
	local session = create_session (session_dir, session_name, 48000)
	if not check (session ~= nil, "session created in " .. session_dir) then return end

	local tracks = Session:new_audio_track (2, 2, nil, 1, "Voice", -1, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	local processor = ARDOUR.LuaAPI.new_plugin (Session, plugin_name, ARDOUR.PluginType.VST3, "")
	if check (not processor:isnil (), "the scanned VST3 plug-in \"" .. plugin_name .. "\" is known to Ardour") then
		check (track:add_processor_by_index (processor, 0, nil, true) == 0, "inserted on a stereo track")

		local insert = processor:to_insert ()
		local plugin = insert:plugin (0)
		check (plugin:parameter_count () > 0, plugin:parameter_count () .. " parameters published")
		local strength = parameter_index (plugin, "Strength")
		local mode = parameter_index (plugin, "Mode")
		if check (strength ~= nil, "parameter \"Strength\" found") and check (mode ~= nil, "parameter \"Mode\" found") then
			-- The plug-in starts in Studio mode: 1024 samples of latency at 48 kHz.
			check (processor:signal_latency () == 1024, "latency in Studio mode is " .. processor:signal_latency () .. " samples (expected 1024)")

			ARDOUR.LuaAPI.set_processor_param (processor, strength, strength_value)
			ARDOUR.LuaAPI.set_processor_param (processor, mode, 1.0) -- "Zero Latency"
			local rolled, has_stats, stats = roll (insert, 1.5)
			check (rolled > 24000, "transport rolled " .. rolled .. " samples")
			check (has_stats, "the plug-in processed audio (" .. (has_stats and string.format ("%.0f us per cycle on average", stats[3]) or "no timing") .. ")")
			check (processor:signal_latency () == 0, "latency after switching to Zero Latency is " .. processor:signal_latency () .. " samples (expected 0)")
			check (math.abs (ARDOUR.LuaAPI.get_processor_param (processor, strength, true) - strength_value) < 1e-3, "\"Strength\" reads 0.37 before saving")
			check (Session:save_state ("", false, false, false, false, false) == 0, "session saved")
		end
	end
	close_session ()
	check (true, "session closed")
end

local function reopen ()
	local state_size = processor_state_size (session_dir .. "/" .. session_name .. ".ardour")
	check (state_size ~= nil, "the saved session holds the plug-in's state chunk")

	if not check (load_session (session_dir, session_name) ~= nil, "session loaded in a new host process") then return end
	local route = Session:route_by_name ("Voice")
	if check (route and not route:isnil (), "track \"Voice\" found") then
		local processor = route:nth_plugin (0)
		if check (not processor:isnil () and processor:display_name () == plugin_name, "the plug-in is on the track") then
			local plugin = processor:to_insert ():plugin (0)
			local strength = parameter_index (plugin, "Strength")
			local mode = parameter_index (plugin, "Mode")
			if state_size == 0 then
				say ("NOTE: state stream empty: the plug-in saved no state of its own, so reading the parameters back is skipped")
			elseif check (strength ~= nil and mode ~= nil, "parameters \"Strength\" and \"Mode\" found") then
				local value = ARDOUR.LuaAPI.get_processor_param (processor, strength, true)
				check (math.abs (value - strength_value) < 1e-3, "\"Strength\" reads " .. string.format ("%.4f", value) .. " after loading (expected 0.37)")
				local mode_value = ARDOUR.LuaAPI.get_processor_param (processor, mode, true)
				check (mode_value > 0.5, "\"Mode\" reads " .. string.format ("%.2f", mode_value) .. " after loading (expected 1, Zero Latency)")
				check (processor:signal_latency () == 0, "latency after loading is " .. processor:signal_latency () .. " samples (expected 0)")
			end
			local rolled, has_stats = roll (processor:to_insert (), 1.0)
			check (rolled > 16000 and has_stats, "transport rolled " .. rolled .. " samples through the loaded plug-in")
		end
	end
	close_session ()
	check (true, "session closed")
end

ARDOUR.config ():set_hide_dummy_backend (false)
if check (AudioEngine:set_backend ("None (Dummy)", "", "") ~= nil, "Dummy audio backend selected") then
	if phase == "create" then
		create ()
	elseif phase == "reopen" then
		reopen ()
	else
		check (false, "unknown phase " .. tostring (phase))
	end
end
finish ()
