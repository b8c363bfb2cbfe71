-- wrk's script for the servers: POSTs a body of BODY bytes (default 1024), and pauses DELAY ms
-- (default 10) on each connection between requests, so that the rate is about
-- connections * 1000 / DELAY requests a second, whatever the server's speed.
wrk.method = "POST"
wrk.body = string.rep("x", tonumber(os.getenv("BODY") or "1024"))
wrk.headers["Content-Type"] = "text/plain"
local pause = tonumber(os.getenv("DELAY") or "10")
function delay()
  return pause
end
