#!/usr/bin/env bash
# A team's service record against a PostgreSQL server of the benchmark's own
# (tests/support/team-server, syncing to disk as a server in service does),
# reached as an engineer over its Unix socket:
#   push      10,000 rows waiting in a laptop's record (copies of a real row,
#             each with an id of its own) sent by `vantrelctl record push`,
#             the whole process
#   history   `vantrelctl history --team --serial SN` against a server holding
#             1,000,000 rows of 5,000 units (200 rows a unit), less the
#             process's start-up (`vantrelctl --version`), median of RUNS
#   down      `vantrelctl write` (one byte, 1 ms an exchange) with the server
#             named but not answering (a listener that never replies): the
#             push at the end gives up at its 2 s deadline
#   up        the same with the server up, less the same write without a
#             server named: what the push at the end costs
#   bench/cli_team_record.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-9}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
state=$work/server
trap '"$root/tests/support/team-server" stop "$state" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
TEAM_SERVER_FSYNC=on "$root/tests/support/team-server" start "$state" >/dev/null
python3 - "$build/bin" "$work" "$state/env" "$runs" <<'PY'
import os, socket, sqlite3, statistics, subprocess, sys, threading, time, uuid
bin_dir, work, env_file, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
pg = dict(line.strip().split("=", 1) for line in open(env_file) if "=" in line)
ctl = os.path.join(bin_dir, "vantrelctl")

def psql(db, sql):
    subprocess.run(["psql", "-q", "-h", pg["PG_SOCKET"], "-p", pg["PG_PORT"], "-U", "postgres",
                    "-d", db, "-v", "ON_ERROR_STOP=1", "-c", sql], check=True,
                   stdout=subprocess.DEVNULL)

def conninfo(db, user):
    return f"host={pg['PG_SOCKET']} port={pg['PG_PORT']} dbname={db} user={user}"

base = dict(os.environ, VANTREL_USB_LIBRARY=os.path.join(bin_dir, "libvantrel-sim.so"),
            VANTREL_SIM="latency_us=1000", VANTREL_SIM_DIR=os.path.join(work, "sim"))
base.pop("VANTREL_RECORD_SERVER", None)

def ctl_run(args, **env):
    start = time.monotonic()
    subprocess.run([ctl] + args, env=dict(base, **env), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start

for db in ("push", "million"):
    psql("postgres", f"CREATE DATABASE {db}")
    ctl_run(["record", "init-server"], VANTREL_RECORD_SERVER=conninfo(db, "postgres"))
psql("postgres", "CREATE ROLE anna LOGIN IN ROLE vantrel_engineer")

# push: one real row, copied to 10,000 waiting rows.
data = os.path.join(work, "data")
ctl_run(["write", "0x10", "5"], VANTREL_DATA_DIR=data)
db = sqlite3.connect(os.path.join(data, "service-record.sqlite"))
columns = [r[1] for r in db.execute("PRAGMA table_info(operations)") if r[1] not in ("id", "uuid")]
names = ", ".join(columns)
with db:
    for _ in range(9999):
        db.execute(f"INSERT INTO operations (uuid, {names}) SELECT ?, {names} FROM operations"
                   " WHERE id = 1", (str(uuid.uuid4()),))
db.close()
push = ctl_run(["record", "push"], VANTREL_DATA_DIR=data,
               VANTREL_RECORD_SERVER=conninfo("push", "anna"))
print(f"push of 10,000 waiting rows: {push:.2f} s (goal: at most 5 s)")

# history: a million rows on the server, 200 for each of 5,000 units.
psql("million", """
INSERT INTO vantrel.operations (uuid, time_utc, operator, computer, tool_version, serial_number,
  monitor_version, application, application_status, application_after, operation, address,
  old_value, new_value, file_name, file_sha256, result, message, records, bytes, errors,
  duration_ms, backup_path, log_text)
SELECT gen_random_uuid()::text,
  to_char(timestamp '2025-01-01' + i * interval '30 seconds', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
  'anna', 'BENCH-3', '1.1.0', 'MRZ3-' || lpad((i % 5000)::text, 6, '0'), 'MON 2.04', 'VTR-PUMP',
  0, '', 'constants load', NULL, NULL, NULL, 'VTR-PUMP.cst', repeat('ab', 32), 'done',
  'Loading complete.  Errors = 0', 0, 20, 0, 1800, '',
  repeat('Writing 00 to address - 0113' || chr(13) || chr(10), 8)
FROM generate_series(1, 1000000) AS i;
ANALYZE vantrel.operations;""")
env = dict(VANTREL_DATA_DIR=os.path.join(work, "data-history"),
           VANTREL_RECORD_SERVER=conninfo("million", "anna"))
ctl_run(["history", "--team", "--serial", "MRZ3-000417"], **env)  # warm
startup = statistics.median(ctl_run(["--version"]) for _ in range(runs))
history = statistics.median(
    ctl_run(["history", "--team", "--serial", "MRZ3-000417"], **env) for _ in range(runs))
# For scale on a machine shared with other work: psql's own connection and
# one trivial statement, the least any client of the server spends.
def psql_once():
    start = time.monotonic()
    subprocess.run(["psql", "-qAt", "-h", pg["PG_SOCKET"], "-p", pg["PG_PORT"], "-U", "anna",
                    "-d", "million", "-c", "SELECT 1"], check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - start
baseline = statistics.median(psql_once() for _ in range(runs))
print(f"history --team --serial (200 of 1,000,000 rows): {1000 * (history - startup):.1f} ms"
      f" less start-up ({1000 * startup:.1f} ms) (goal: at most 50 ms);"
      f" psql -c 'SELECT 1' meanwhile: {1000 * baseline:.1f} ms")

# down: a listener that takes the connection and never answers.
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(64)
held = []
def hold():
    while True:
        try:
            held.append(silent.accept()[0])
        except OSError:
            return
threading.Thread(target=hold, daemon=True).start()
down_env = dict(VANTREL_DATA_DIR=os.path.join(work, "data-down"),
                VANTREL_RECORD_SERVER=f"host=127.0.0.1 port={silent.getsockname()[1]} dbname=x"
                                      " user=anna sslmode=disable")
plain = dict(VANTREL_DATA_DIR=os.path.join(work, "data-plain"))
up_env = dict(VANTREL_DATA_DIR=os.path.join(work, "data-up"),
              VANTREL_RECORD_SERVER=conninfo("push", "anna"))
ctl_run(["write", "0x10", "5"], **plain)
ctl_run(["write", "0x10", "5"], **up_env)
without = statistics.median(ctl_run(["write", "0x10", "5"], **plain) for _ in range(runs))
down = statistics.median(ctl_run(["write", "0x10", "5"], **down_env) for _ in range(3))
up = statistics.median(ctl_run(["write", "0x10", "5"], **up_env) for _ in range(runs))
print(f"write without a server: {1000 * without:.0f} ms; server not answering: "
      f"{1000 * down:.0f} ms (+{1000 * (down - without):.0f} ms, goal: at most 2.1 s);"
      f" server up: {1000 * up:.0f} ms (+{1000 * (up - without):.1f} ms, goal: at most 30 ms)")
PY
