// What happens when a back-to-back meeting begins while a recording runs:
// the choice of the General settings, read by the dashboard's prompt.

import { readKey } from "../../shell/storage";

export type BackToBackBehaviour = "auto-split" | "continue" | "prompt";

/** The stored choice ("back_to_back_behavior"); anything else asks. */
export function backToBackBehaviour(): BackToBackBehaviour {
  const v = readKey("back_to_back_behavior");
  return v === "auto-split" || v === "continue" ? v : "prompt";
}
