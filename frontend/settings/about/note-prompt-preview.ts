// "Preview Take-Notes Pop-Up": whether the meeting note prompt is up (a
// prompt the core holds means on), kept current by the prompt's events,
// and the switch that forces it up with sample data or takes it down.

import { useCallback, useEffect, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";

export function useNotePromptPreview(enabled: boolean, log: (line: string) => void) {
  const [visible, setVisible] = useState(false);

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    invoke("get_active_meeting_note_prompt")
      .then((prompt) => live && setVisible(prompt !== null && prompt !== undefined))
      .catch(() => live && setVisible(false));
    return () => {
      live = false;
    };
  }, [enabled]);
  useListen("meeting-note-prompt-updated", () => setVisible(true), "AboutSettings", { enabled });
  useListen("meeting-note-prompt-dismissed", () => setVisible(false), "AboutSettings", { enabled });

  const set = useCallback(
    async (on: boolean) => {
      setVisible(on);
      try {
        await invoke("set_debug_meeting_note_prompt_visible", { visible: on });
        log(`Take-notes prompt preview ${on ? "shown" : "hidden"}`);
      } catch (error) {
        setVisible(!on);
        toast.error("Failed to toggle take-notes pop-up preview", { description: errorText(error) });
      }
    },
    [log],
  );
  return { visible, set };
}
