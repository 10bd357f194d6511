# The environment every test runs in, sourced by the test launcher
# (tests/support/scratch-home) and by the wine runners (tests/windows).
#   scratch_environment FOLDER
# Clears what would reach the user's own team's server, settings or data
# (the server named by a variable, libpq's variables, the operator, the data
# folder, the driver library, the simulated unit's settings) and makes
# FOLDER the home: settings, data, cache and libpq's files (~/.pgpass,
# ~/.pg_service.conf) are looked for there only. A test that needs a server
# names the tests' own (tests/support/team-server).
scratch_environment() {
  local folder=$1 name
  for name in $(compgen -e); do
    case $name in
    PG* | VANTREL_RECORD_SERVER | VANTREL_OPERATOR | VANTREL_DATA_DIR | VANTREL_USB_LIBRARY | \
      VANTREL_SIM | VANTREL_SIM_DIR | vantreladmin | XDG_*_HOME | XDG_*_DIRS)
      unset "$name"
      ;;
    esac
  done
  mkdir -p "$folder/.config" "$folder/.local/share" "$folder/.cache" "$folder/.local/state" \
    "$folder/xdg-config-dirs" "$folder/xdg-data-dirs"
  export HOME=$folder
  export XDG_CONFIG_HOME=$folder/.config XDG_DATA_HOME=$folder/.local/share
  export XDG_CACHE_HOME=$folder/.cache XDG_STATE_HOME=$folder/.local/state
  # The system-wide settings too (/etc/xdg/Vantrel/Vantrel.conf is read
  # under the user's by the window program's settings object).
  export XDG_CONFIG_DIRS=$folder/xdg-config-dirs
}

# The wine runners: the prefix's record of the window program's settings
# (HKEY_CURRENT_USER\Software\Vantrel, where vantrelctl.exe reads the team's
# server too) removed. The prefix is the tests' own (VANTREL_WINEPREFIX, else
# the one beside the Windows build), never a WINEPREFIX the user set.
scratch_wine_settings() {
  wine reg delete 'HKCU\Software\Vantrel' /f >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
}
