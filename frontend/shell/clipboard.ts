import { invoke } from "./bridge";

/** Writes text through the core, else the page's clipboard. */
export async function writeClipboardText(text: string): Promise<void> {
  try {
    await invoke("set_clipboard_text", { text });
    return;
  } catch (nativeError) {
    try {
      if (!navigator.clipboard?.writeText) throw new Error("clipboard unavailable");
      await navigator.clipboard.writeText(text);
      return;
    } catch (browserError) {
      console.error("[Clipboard] Native clipboard failed:", nativeError);
      console.error("[Clipboard] Browser clipboard failed:", browserError);
      throw new Error("Failed to write text to the clipboard");
    }
  }
}
