// Opening a cloud address from the workspace views: only a web page is
// handed to the system's browser.

import { invoke } from "../shell/bridge";
import { isWebUrl } from "./workspace-model";

/** Opens a cloud address only when it is a web page. */
export async function openWebUrl(url: string | null): Promise<void> {
  if (!url || !isWebUrl(url)) throw new Error("This link is not a web address");
  await invoke("open_url", { url });
}
