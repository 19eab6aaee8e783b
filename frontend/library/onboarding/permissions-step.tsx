// The setup's permissions step: the permissions the chosen tools need, each
// asked for through the core and read again while the step shows, until
// each is granted or skipped.

import { Check, Loader2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../../shell/bridge";
import type { PlatformName } from "../../shell/platform";
import { PERMISSION_COMMANDS, permissionRows, type Goals, type PermissionKey } from "./onboarding-model";
import { StepTitle } from "./onboarding-parts";

export const PERMISSION_POLL_MS = 2000;
export const RECHECK_AFTER_REQUEST_MS = 600;

export function usePermissions(keys: readonly PermissionKey[]) {
  const [granted, setGranted] = useState<Partial<Record<PermissionKey, boolean>>>({});
  const [speechAvailable, setSpeechAvailable] = useState(false);
  const [busy, setBusy] = useState<PermissionKey | null>(null);
  const [skipped, setSkipped] = useState<Partial<Record<PermissionKey, boolean>>>({});

  const checkAll = useCallback(async () => {
    const entries = await Promise.all(
      (Object.keys(PERMISSION_COMMANDS) as PermissionKey[]).map(async (key) => {
        try {
          const answer = await invoke(PERMISSION_COMMANDS[key][0]);
          if (key === "speech") {
            setSpeechAvailable(answer !== "not_available");
            return [key, answer === "authorized"] as const;
          }
          return [key, answer === true] as const;
        } catch {
          if (key === "speech") setSpeechAvailable(false);
          return [key, false] as const;
        }
      }),
    );
    setGranted(Object.fromEntries(entries));
  }, []);

  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const pass = async () => {
      await checkAll();
      if (live) timer = setTimeout(() => void pass(), PERMISSION_POLL_MS);
    };
    void pass();
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
    };
  }, [checkAll]);

  const allow = async (key: PermissionKey) => {
    setBusy(key);
    try {
      await invoke(PERMISSION_COMMANDS[key][1]);
    } catch (error) {
      console.error(`Failed to request ${key} permission:`, error);
    }
    // The system's answer may come a moment after the request returns.
    setTimeout(() => {
      void checkAll().then(() => {
        setBusy(null);
        setSkipped((s) => ({ ...s, [key]: true }));
      });
    }, RECHECK_AFTER_REQUEST_MS);
  };

  const done = keys.every((k) => granted[k] || skipped[k]);
  return { granted, skipped, setSkipped, busy, allow, speechAvailable, done };
}

export function PermissionsStep({ goals, platform, onDone }: { goals: Goals; platform: PlatformName; onDone(done: boolean): void }) {
  const [speech, setSpeech] = useState(false);
  const rows = permissionRows(goals, platform, speech);
  const perms = usePermissions(rows.map((r) => r.key));
  useEffect(() => setSpeech(perms.speechAvailable), [perms.speechAvailable]);
  useEffect(() => onDone(perms.done), [perms.done, onDone]);
  const section = (tier: "required" | "recommended", label: string) => {
    const list = rows.filter((r) => r.tier === tier);
    if (list.length === 0) return null;
    return (
      <div className="flex flex-col gap-2">
        <span className="t-micro w-fit rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">{label}</span>
        {list.map((r) => {
          const granted = perms.granted[r.key] === true;
          const skipped = perms.skipped[r.key] === true;
          return (
            <div key={r.key} data-permission={r.key} className="flex items-center gap-3 rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] px-4 py-3">
              <div className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span className="t-body-strong">{r.title}</span>
                <span className="t-body-sm text-[var(--ql-fg-secondary)]">{r.reason}</span>
                {!granted && skipped && <span className="t-body-sm text-[var(--ql-fg-tertiary)]">You can enable this later in Settings.</span>}
              </div>
              {granted ? (
                <span role="status" aria-label="Allowed" className="t-label inline-flex items-center gap-1 text-[var(--ql-status-success)]">
                  <Check aria-hidden className="size-3.5" /> Done
                </span>
              ) : skipped ? (
                <div className="group relative">
                  <button type="button" onClick={() => perms.setSkipped((s) => ({ ...s, [r.key]: false }))} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                    Skipped
                  </button>
                  {/* Pointing at "Skipped" offers the request again. */}
                  <div role="menu" aria-label="Changed your mind?" className="invisible absolute top-full right-0 z-20 mt-1 flex w-44 flex-col gap-1 rounded-[10px] bg-[var(--ql-surface-menu)] p-2 shadow-[var(--ql-shadow-float)] group-hover:visible">
                    <span className="t-micro text-[var(--ql-fg-tertiary)]">Changed your mind?</span>
                    <button type="button" role="menuitem" disabled={perms.busy !== null} onClick={() => void perms.allow(r.key)} className="t-label rounded-full bg-[var(--ql-surface-brand)] px-3 py-1 text-[var(--ql-fg-on-brand)] disabled:opacity-50">
                      Allow
                    </button>
                  </div>
                </div>
              ) : (
                <div className="flex items-center gap-1.5">
                  <button type="button" onClick={() => perms.setSkipped((s) => ({ ...s, [r.key]: true }))} className="t-label rounded-full px-3 py-1 hover:bg-[var(--ql-surface-hover)]">
                    Not now
                  </button>
                  <button
                    type="button"
                    disabled={perms.busy !== null}
                    onClick={() => void perms.allow(r.key)}
                    className="t-label inline-flex min-w-[64px] items-center justify-center rounded-full bg-[var(--ql-surface-brand)] px-3 py-1 text-[var(--ql-fg-on-brand)] disabled:opacity-50"
                  >
                    {perms.busy === r.key ? <Loader2 aria-label="Requesting" className="size-3.5 animate-spin" /> : "Allow"}
                  </button>
                </div>
              )}
            </div>
          );
        })}
      </div>
    );
  };
  return (
    <div className="onboarding-parts flex flex-col gap-4">
      <StepTitle title="A couple of permissions" lines={["Only what your choices need — nothing else."]} />
      {section("required", "Required")}
      {section("recommended", "Recommended")}
    </div>
  );
}
