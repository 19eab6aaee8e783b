// What a signed-in user without a chosen workspace is told wherever the
// cloud views would show it: that one must be chosen, and a button that
// opens the workspace picker in Settings.

import { openSettingsAt } from "../settings/settings-jump";
import { NO_WORKSPACE_BANNER } from "./cloud-refresh";

/** Opens Settings at the account block's workspace picker. */
export const openWorkspacePicker = () => void openSettingsAt("account", "workspace").catch(() => {});

export function ChooseWorkspaceNotice() {
  return (
    <div role="alert" className="t-body mb-3 flex items-center gap-2 rounded-[8px] bg-[var(--ql-surface-hover)] px-3 py-2">
      <span className="min-w-0 flex-1">{NO_WORKSPACE_BANNER}</span>
      <button type="button" className="t-label underline" onClick={openWorkspacePicker}>
        Choose a workspace
      </button>
    </div>
  );
}
