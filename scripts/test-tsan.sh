#!/usr/bin/env bash
# Builds the threaded parts' tests and the programs they start with ThreadSanitizer (in build-tsan/)
# and runs them: the poller and socket calls, the listener's own tests, the lane jobs, the owner of
# the password and the hotel code, the web console, the room-key API, the window's forms (on the offscreen platform;
# the prompt shares the password with a console) and the end-to-end tests that drive lockgate over
# TCP. A race reported in a test process
# fails its test; one in a started lockgate makes it exit non-zero, which fails the test that stops
# it.
#
#   scripts/test-tsan.sh [CTEST-ARGUMENTS...]
#
# BUILD_DIR selects another build folder. Exits with CTest's status.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${BUILD_DIR:-build-tsan}
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOCKGATE_GUI=ON "${launcher[@]}" \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread > /dev/null
cmake --build "$dir" --parallel 2 --target lockgate lockctl HotelLock net_test listener_test web_console_test \
  roomkeys_server_test roomkeys_e2e_test lockgate_e2e_test settings_test passwordform_test dialogs_test mainform_test

# The listener tests fork a child that starts threads of its own. Qt's own libraries are not
# instrumented: what happens inside them is not ours to judge (tests/tsan.supp).
export TSAN_OPTIONS="die_after_fork=0 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
exec ctest --test-dir "$dir" --output-on-failure \
  -R '^(Poller|SocketCalls|BoundedIo|SocketOptions|TcpConnect|ListenerTest|ListenerAccessTest|Listener|OutboxTest|RequestFraming|InterfaceRunTest|LaneJob|LaneJobTest|HttpFront|WebConsoleTest|RoomKeys[A-Za-z]*|RequestReplay|OAuthTokens|Headless|CreateDb|Lockctl[A-Za-z]*|CrashSafety|PeerLimits|ServiceReadiness|FiasPort|OperatorSettings|PasswordFormTest|OptionFormTest|DoorlockTestFormTest|MemberTestFormTest|MainFormTest)\.' "$@"
