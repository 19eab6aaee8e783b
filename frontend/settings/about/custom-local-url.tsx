// "Custom Local URL": one host for every local cloud endpoint, kept by the
// core. A saved change signs the user out when signed in, because the
// tokens belong to the host they were issued by.

import { useState } from "react";
import { errorText, invoke } from "../../shell/bridge";
import { SecondaryButton, SettingRow } from "../settings-controls";

/** The local hosts the core uses when no custom URL is set. */
export const DEFAULT_LOCAL_HOST_PATTERN = "*-local.quillory.com";
export const LOCAL_URL_PLACEHOLDER = "http://localhost:3000";

/**
 * Stores `text` (trimmed; blank clears it) as the local API base and signs
 * out when signed in. Rejects with the core's text when the address is not
 * stored; a sign-out that fails after the address was stored is only
 * logged, since the address itself took.
 */
export async function saveCustomLocalUrl(text: string, log: (line: string) => void): Promise<string> {
  const url = text.trim();
  await invoke("set_local_api_base", { url: url || null });
  log(url ? `Custom local URL set to ${url}` : `Custom local URL cleared (using ${DEFAULT_LOCAL_HOST_PATTERN} defaults)`);
  let signedIn = false;
  try {
    signedIn = (await invoke("is_authenticated")) === true;
  } catch (error) {
    log(`Could not read the sign-in state after changing the custom local URL: ${errorText(error)}`);
  }
  if (signedIn) {
    try {
      await invoke("logout");
      log("Logged out — sign in again to use the new local URL");
    } catch (error) {
      log(`Failed to log out after changing the custom local URL: ${errorText(error)}`);
    }
  }
  return url;
}

export function CustomLocalUrlRow({ saved, onSaved, log }: { saved: string; onSaved(url: string): void; log(line: string): void }) {
  const [text, setText] = useState(saved);
  const [saving, setSaving] = useState(false);
  const unchanged = text.trim() === saved.trim();

  const save = async () => {
    if (unchanged || saving) return;
    setSaving(true);
    try {
      const url = await saveCustomLocalUrl(text, log);
      setText(url);
      onSaved(url);
    } catch (error) {
      log(`Failed to save custom local URL: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <SettingRow
      label="Custom Local URL"
      description={`Point every local endpoint (API, WebSocket, GraphQL, uploads, auth) at one host. Leave blank for the ${DEFAULT_LOCAL_HOST_PATTERN} defaults.`}
    >
      <form
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <input
          type="text"
          inputMode="url"
          aria-label="Custom Local URL"
          autoComplete="off"
          spellCheck={false}
          placeholder={LOCAL_URL_PLACEHOLDER}
          value={text}
          onChange={(e) => setText(e.target.value)}
          className="t-body h-8 min-w-0 flex-1 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2.5 font-mono outline-none"
        />
        <SecondaryButton type="submit" disabled={unchanged || saving}>
          Save
        </SecondaryButton>
      </form>
    </SettingRow>
  );
}
