-- wrk script: every request is POST /payment/add of one payment, signed in with the cookie
-- value given in the environment variable BENCH_COOKIE.
wrk.method = "POST"
wrk.body = "name=Bread&cost=1250"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["Cookie"] = "SESSION=" .. assert(os.getenv("BENCH_COOKIE"), "BENCH_COOKIE is not set")
