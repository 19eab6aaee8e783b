#pragma once
// What the loopback test bridge adds to the program: the simulated desktop
// it gives dictation, and the harness's control messages. A test facility,
// started only with the program's test flag; never on by default.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/error.hpp"
#include "core/nlohmann.hpp"
#include "models/model_services.hpp"
#include "platform/app_handle.hpp"
#include "platform/linux/x11_desktop_input.hpp"
#include "platform/sim/sim_clipboard.hpp"
#include "platform/sim/sim_desktop_windows.hpp"
#include "platform/sim/sim_global_key_hook.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_tray.hpp"

namespace ql::program {

// The desktop the test bridge gives dictation: one editor window in front,
// a keyboard that records each paste shortcut, a clipboard and a keyboard
// hook the harness presses the hot-key on. A test facility, like the bridge.
struct BridgeDesktop {
  static constexpr platform::WindowHandle kEditorWindow = 1;
  // No process of this machine: the editor is never this program.
  static constexpr std::uint32_t kEditorProcess = 0x7ffffff0;
  std::shared_ptr<platform::SimDesktopWindows> windows = std::make_shared<platform::SimDesktopWindows>();
  std::shared_ptr<platform::SimSyntheticKeyboard> keyboard =
      std::make_shared<platform::SimSyntheticKeyboard>(windows.get());
  std::shared_ptr<platform::SimClipboard> clipboard = std::make_shared<platform::SimClipboard>();
  std::shared_ptr<platform::SimGlobalKeyHook> key_hook = std::make_shared<platform::SimGlobalKeyHook>();

  BridgeDesktop() {
    windows->add_window(kEditorWindow, {.process_id = kEditorProcess, .title = "Notes"});
    windows->set_process_image(kEditorProcess, std::filesystem::path("/usr/bin/texteditor"));
    windows->set_foreground(kEditorWindow);
  }
  platform::DesktopInput input() const {
    platform::DesktopInput in;
    in.windows = windows;
    in.keyboard = keyboard;
    in.clipboard = clipboard;
    in.key_hook = key_hook;
    return in;
  }
};

// The test harness's control messages, by "action":
//   {"action":"emit","event":E,"payload":P}     a core event (every page)
//   {"action":"window_event","label":L,"kind":K} "close_requested" (answers
//       whether the window closed), "focused", "unfocused", "moved", "resized"
//   {"action":"tray","item":ID}                 chooses a tray menu item
//   {"action":"shell_operations"}               the virtual windows' record
//   {"action":"window_size","label":L}          {width, height} of the window
//       (as created on demand when it does not exist yet), or null
//   {"action":"content_security_policy"}        the app scheme's page policy
//   {"action":"hotkey","down":B}                the left Alt key (the default
//       dictation hot-key) pressed or released on the simulated keyboard hook
//   {"action":"desktop"}                        {clipboard, pastes}: the
//       simulated clipboard's text (or null) and how many paste shortcuts
//       reached the editor window in front
//   {"action":"navigate","label":L,"url":U}     the window's page is about to
//       load U (a link, a server redirect): whether its navigation rule
//       lets it
//   {"action":"model_host","base":"http://127.0.0.1:<port>"}  Whisper
//       downloads come from that loopback host (any length accepted)
//   {"action":"command_limits","ordinary_ms":N,"model_work_ms":M}  lowers
//       the commands' reply limits (commands/reply_limits.hpp)
//   {"action":"ollama_host","base":"http://127.0.0.1:<port>"}  the local
//       Ollama server is that loopback host
//   {"action":"upload_recovery","op":"save"|"load"|"location",
//    "environment":E,"workspaceId":W,"uploadId":U,"url":URL}  the program's
//       upload recovery store: save answers null, load the stored URL (or
//       null), location the payload file's path
//   {"action":"capture_resolve","request":ResolveCaptureRequest}  starts
//       the capture resolve request as the resolve command sends it (with
//       the program's identity and sign-in) and answers null;
//   {"action":"capture_resolve_reply"}  the last one's outcome once it
//       ended, {"ok":true,"value":reply} or {"ok":false,"error":text}, and
//       null while it runs
Result<nlohmann::json> test_bridge_control(platform::AppHandle& app, platform::SimShell& shell, platform::SimTray& tray,
                                           BridgeDesktop& desktop, const models::ModelServices& models,
                                           const nlohmann::json& m);

}  // namespace ql::program
