-- Sixteen TambrelloPlugin instances in Ardour, headless (ardour7-lua), on the Dummy backend.
-- Driven by run.sh, which sets the environment below and reads what this prints, per phase:
--   insert PHASE N min US max US avg US dev US   Ardour's timing of instance N's insert
--   dspload PHASE avg PERCENT max PERCENT ...     the engine's DSP load, sampled ten times a second
--   thread PHASE TID POLICY RTPRIO TICKS NAME     every thread of this process
--   streamed-wall SECONDS                          how long the instances were active
--   BENCH_SESSION_DIR   folder for the throw-away session
--   BENCH_TRACKS        stereo tracks, one instance each (16)
--   BENCH_PERIOD        samples per period (64); the rate is 48000
--   BENCH_SECONDS       seconds measured per phase (active, bypassed, deactivated)
--   BENCH_ENGINE_SCHED  "as-is", "other" or "fifo:N": what the engine's process threads are set to
--                       (with chrt) before the first instance is added, so that every link sees its
--                       feeder already at that scheduling
--   BENCH_PLUGIN        the VST3's name as Ardour lists it (TambrelloPlugin)

local function env (name, fallback) return os.getenv (name) or fallback end

local sessionDir = env ("BENCH_SESSION_DIR", "/tmp/tambrello-ardour-session")
local trackCount = tonumber (env ("BENCH_TRACKS", "16"))
local period     = tonumber (env ("BENCH_PERIOD", "64"))
local seconds    = tonumber (env ("BENCH_SECONDS", "25"))
local engineSched = env ("BENCH_ENGINE_SCHED", "as-is")
local pluginName = env ("BENCH_PLUGIN", "TambrelloPlugin")
local rate = 48000

local function ownPid ()
    local f = io.open ("/proc/self/stat")
    local pid = f:read ("*l"):match ("^(%d+)")
    f:close ()
    return pid
end

local pid = ownPid ()

-- One line per thread of this process: "thread PHASE TID POLICY RTPRIO CPU-TICKS NAME", from
-- /proc/PID/task/TID/stat (policy 0 ordinary, 1 FIFO, 2 RR; CPU in clock ticks, user + system).
local policyNames = { [0] = "TS", [1] = "FF", [2] = "RR", [3] = "B", [5] = "IDL", [6] = "DLN" }

local function readThreads ()
    local threads = {}
    local p = io.popen ("ls /proc/" .. pid .. "/task")
    for tid in p:lines () do
        local f = io.open ("/proc/" .. pid .. "/task/" .. tid .. "/stat")
        if f then
            local stat = f:read ("*l")
            f:close ()
            local name, rest = stat:match ("^%d+ %((.*)%) (.*)$")
            local fields = {}
            for field in rest:gmatch ("%S+") do fields[#fields + 1] = field end
            -- rest starts at field 3 (state): field N of stat is fields[N - 2]
            threads[#threads + 1] = { tid = tid, name = name,
                                      policy = policyNames[tonumber (fields[41 - 2])] or fields[41 - 2],
                                      rtprio = tonumber (fields[40 - 2]),
                                      ticks = tonumber (fields[14 - 2]) + tonumber (fields[15 - 2]) }
        end
    end
    p:close ()
    return threads
end

local function printThreads (label)
    for _, t in ipairs (readThreads ()) do
        print (string.format ("thread %s %s %s %d %d %s", label, t.tid, t.policy, t.rtprio, t.ticks, t.name))
    end
end

-- The threads that run the engine's cycle and call the plug-ins: the Dummy backend's own thread
-- ("audioengine") and the process graph's threads ("RT-main-...", "Process N", "RT-..."). With two
-- CPUs Ardour 7.3 runs the whole graph in "audioengine", which also makes every link's first push.
local function processThreadIds ()
    local ids = {}
    for _, t in ipairs (readThreads ()) do
        if t.name == "audioengine" or t.name:match ("^RT%-") or t.name:match ("^Process") then ids[#ids + 1] = t.tid end
    end
    return ids
end

local function setEngineScheduling ()
    if engineSched == "as-is" then return end
    local args
    if engineSched == "other" then
        args = "-o -p 0"
    else
        local prio = engineSched:match ("^fifo:(%d+)$")
        assert (prio, "BENCH_ENGINE_SCHED must be as-is, other or fifo:N")
        args = "-f -p " .. prio
    end
    for _, tid in ipairs (processThreadIds ()) do
        assert (os.execute ("chrt " .. args .. " " .. tid), "chrt failed on " .. tid)
    end
end

-- Engine ---------------------------------------------------------------------------------------
local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_driver ("Normal Speed")          -- real-time pace
backend:set_device_name ("Sine Wave")        -- a sine on every capture port
backend:set_sample_rate (rate)
backend:set_buffer_size (period)
assert (AudioEngine:start (false) == 0, "the engine did not start")

local session = create_session (sessionDir, "sixteen", rate)
assert (session, "no session")

-- Tracks ----------------------------------------------------------------------------------------
local tracks = session:new_audio_track (2, 2, nil, trackCount, "T", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true, false)
local routes = {}
for t in tracks:iter () do
    t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
    routes[#routes + 1] = t
end
assert (#routes == trackCount, "made " .. #routes .. " tracks")

ARDOUR.LuaAPI.usleep (500000)                -- let the process graph settle
setEngineScheduling ()
printThreads ("before-plugins")

-- Plug-ins --------------------------------------------------------------------------------------
local inserts = {}
for i, r in ipairs (routes) do
    local proc = ARDOUR.LuaAPI.new_plugin (session, pluginName, ARDOUR.PluginType.VST3, "")
    assert (not proc:isnil (), "Ardour found no VST3 named " .. pluginName)
    assert (r:add_processor_by_index (proc, 0, nil, true) == 0, "could not add the plug-in to " .. r:name ())
    inserts[i] = proc:to_insert ()
end

local streamStart = ARDOUR.LuaAPI.monotonic_time ()

local function resetStats ()
    for _, pi in ipairs (inserts) do pi:clear_stats () end
end

local function measure (phase)
    resetStats ()
    local loadSum, loadMax, loadCount = 0, 0, 0
    local deadline = ARDOUR.LuaAPI.monotonic_time () + seconds * 1000000
    while ARDOUR.LuaAPI.monotonic_time () < deadline do
        ARDOUR.LuaAPI.usleep (100000)
        local load = AudioEngine:get_dsp_load ()
        loadSum, loadMax, loadCount = loadSum + load, math.max (loadMax, load), loadCount + 1
    end
    for i, pi in ipairs (inserts) do
        local ok, v = pi:get_stats (0, 0, 0, 0)
        if ok then
            print (string.format ("insert %s %d min %d max %d avg %.2f dev %.2f", phase, i, v[1], v[2], v[3], v[4]))
        else
            print (string.format ("insert %s %d no-stats", phase, i))
        end
    end
    print (string.format ("dspload %s avg %.2f max %.2f samples %d", phase, loadSum / loadCount, loadMax, loadCount))
    printThreads (phase)
end

ARDOUR.LuaAPI.usleep (2000000)               -- every link connected and its queue thread settled
measure ("active")
-- The wall time the instances streamed, to set against the audio the receiver got (a late engine
-- runs fewer cycles than the wall time holds: the Dummy backend does not skip cycles).
print (string.format ("streamed-wall %.1f", (ARDOUR.LuaAPI.monotonic_time () - streamStart) / 1000000))

-- Bypassed: Ardour keeps calling the plug-in with its bypass parameter set (the framework then
-- passes the audio through and nothing reaches the link), so the insert's cost is still timed.
for _, pi in ipairs (inserts) do pi:enable (false) end
ARDOUR.LuaAPI.usleep (1000000)
measure ("bypassed")

-- Deactivated: Ardour no longer calls the plug-in (and the links are released); the insert is not
-- timed then, so only the engine's load says anything.
for _, pi in ipairs (inserts) do pi:deactivate () end
ARDOUR.LuaAPI.usleep (1000000)
measure ("deactivated")

session:save_state ("", false, false, false, false, false)
close_session ()
print ("done")
