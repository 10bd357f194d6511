#pragma once

#include <libpq-fe.h>

#include <cstdlib>
#include <fstream>
#include <string>

// The tests' own PostgreSQL server (tests/support/team-server), started by
// the ctest fixture team_server before the tests that need it and stopped
// after them, also when one fails. Its state folder is TEAM_SERVER_STATE.

namespace vantrel::test {

struct TeamServer {
  std::string socket;  // the Unix socket's folder: the administrator, no password
  std::string port;    // also 127.0.0.1:port, with passwords

  // The running server; `ok` false (and `why`) when the fixture did not
  // start one (the test was run outside ctest).
  static TeamServer find(bool& ok, std::string& why) {
    TeamServer server;
    std::ifstream env(std::string(TEAM_SERVER_STATE) + "/env");
    ok = false;
    if (!env) {
      why = "no test server: run through ctest (the team_server fixture starts it)";
      return server;
    }
    for (std::string line; std::getline(env, line);) {
      if (line.starts_with("PG_SOCKET=")) server.socket = line.substr(10);
      if (line.starts_with("PG_PORT=")) server.port = line.substr(8);
    }
    ok = !server.socket.empty() && !server.port.empty();
    if (!ok) why = "the test server's env file is incomplete";
    return server;
  }

  // The connection text of `user` on the database `db` through the socket.
  std::string socket_conninfo(const std::string& db, const std::string& user = "postgres") const {
    return "host=" + socket + " port=" + port + " dbname=" + db + " user=" + user;
  }
  // The same over TCP to 127.0.0.1, where a password is asked.
  std::string tcp_conninfo(const std::string& db, const std::string& user) const {
    return "host=127.0.0.1 port=" + port + " dbname=" + db + " user=" + user;
  }

  // Runs `sql` as the administrator on `db`; the error text, empty when it
  // went.
  std::string admin(const std::string& db, const std::string& sql) const {
    PGconn* conn = PQconnectdb(socket_conninfo(db).c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
      error = PQerrorMessage(conn);
    } else {
      PGresult* result = PQexec(conn, sql.c_str());
      const ExecStatusType status = PQresultStatus(result);
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = PQresultErrorMessage(result);
      PQclear(result);
    }
    PQfinish(conn);
    return error;
  }

  // The first column of the first row `sql` gives, as the administrator.
  std::string value(const std::string& db, const std::string& sql) const {
    PGconn* conn = PQconnectdb(socket_conninfo(db).c_str());
    std::string text = "(no connection)";
    if (PQstatus(conn) == CONNECTION_OK) {
      PGresult* result = PQexec(conn, sql.c_str());
      text = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                 ? std::string(PQgetvalue(result, 0, 0),
                               static_cast<std::size_t>(PQgetlength(result, 0, 0)))
                 : std::string("(error) ") + PQresultErrorMessage(result);
      PQclear(result);
    }
    PQfinish(conn);
    return text;
  }

  // The server killed at once, as a crash would end it, and started again.
  static int script(const std::string& command) {
    const std::string line =
        std::string(TEAM_SERVER_SCRIPT) + " " + command + " " + TEAM_SERVER_STATE;
    return std::system(line.c_str());
  }
  static int kill() { return script("kill"); }
  static int restart() { return script("restart"); }
};

}  // namespace vantrel::test
