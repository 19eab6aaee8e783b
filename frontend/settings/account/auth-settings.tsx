// AuthSettings: the Quillory account block of the Integrations tab. Signed
// out it offers sign-in in the browser, sign-up and an access token; signed
// in it shows the workspace uploads go to and the upload preferences. An
// access token counts only once the identity provider has accepted it for
// the chosen environment: a token it refuses is not kept and nothing is
// announced.

import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { clearCachedUserIds } from "../../library/search/cloud-search-context";
import { useOfflineModeIfAny } from "../../shell/app-provider";
import { emit, errorText, invoke } from "../../shell/bridge";
import { joinUrl, webAppBase } from "../../shell/cloud-links";
import { useListen } from "../../shell/listeners";
import { needsSignInAgain, startSignIn, storedEnvironment } from "../../shell/sign-in";
import { deviceWord } from "../../shell/platform";
import { readKey, removeKey, writeFlag } from "../../shell/storage";
import { currentEnvironment, environmentContext, type Environment } from "../../shell/workspace-context";
import { CollapseToggle, HoverMenuButton, MenuButtonItem, Pill, Picker, SecondaryButton, SettingRow, SwitchRow, useStoredFlag } from "../settings-controls";
import { type Workspace } from "../../shell/workspace-list";
import { WorkspaceSelection } from "./workspace-selection";

export const PUBLIC_LINKS_KEY = "screen_recording_public_links";
export const AUTH_COMPLETED_RECHECK_MS = 500;

/** The identity provider of each environment (configuration). */
export const IDENTITY_PROVIDER_BASES: Readonly<Record<Environment, string>> = {
  production: "https://auth.quillory.com",
  staging: "https://auth-staging.quillory.com",
  local: "https://auth-local.quillory.com",
};

/** The identity provider's registration page, returning to the web application of `environment`. */
export async function signUpUrl(environment: Environment): Promise<string> {
  const redirect = encodeURIComponent(await webAppBase(environment));
  return `${IDENTITY_PROVIDER_BASES[environment]}/realms/quillory/protocol/openid-connect/registrations?client_id=quillory&response_type=code&scope=openid&redirect_uri=${redirect}&kc_locale=EN`;
}

/** The system's message box. */
// Offline mode keeps the program from going online by itself; connecting
// an account does, and the block says so.
export const OFFLINE_SIGN_IN_NOTE = "Connecting needs the network: it goes online even with Offline mode on.";

export function systemAlert(message: string): void {
  try {
    globalThis.alert?.(message);
  } catch {
    console.error(message);
  }
}

/**
 * Stores `token` for the environment, then asks the identity provider who it
 * belongs to. A token it does not accept is removed again and the refusal
 * is the error; nothing else changes.
 */
export async function saveVerifiedAccessToken(token: string, env: { useStaging: boolean; useLocal: boolean }): Promise<void> {
  await invoke("save_access_token_directly", { accessToken: token, ...env });
  try {
    await invoke("get_user_info", env);
  } catch (error) {
    await invoke("logout").catch((cleanup) => console.error("[AuthSettings] Failed to remove the refused token:", cleanup));
    throw error;
  }
}

const RETENTION = [
  { value: "ask", label: "Ask after upload" },
  { value: "keep", label: "Keep local media" },
  { value: "delete", label: "Delete local media" },
] as const;
type Retention = (typeof RETENTION)[number]["value"];
const isRetention = (value: string): value is Retention => RETENTION.some((option) => option.value === value);

function Logo() {
  return (
    <span aria-hidden className="flex size-10 items-center justify-center rounded-[12px] bg-[var(--ql-surface-brand)] text-[var(--ql-fg-on-brand)]">
      <span className="t-title-md">Q</span>
    </span>
  );
}

export function AuthSettings() {
  const [authenticated, setAuthenticated] = useState<boolean | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [tokenForm, setTokenForm] = useState(false);
  const [token, setToken] = useState("");
  const [saving, setSaving] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  // The cloud refused the stored sign-in on the last workspace load: the
  // block is signed in on this computer only.
  const [expired, setExpired] = useState(false);
  const [selected, setSelected] = useState<string | null>(() => readKey("selected_workspace"));
  const [autoUpload, setAutoUpload, rereadAutoUpload] = useStoredFlag("auto_upload", true);
  const [publicLinks, setPublicLinks, rereadPublicLinks] = useStoredFlag(PUBLIC_LINKS_KEY, false);
  const [autoOpen, setAutoOpen] = useStoredFlag("screen_recording_auto_open", true);
  const [showLocal, setShowLocal] = useStoredFlag("show_local_workspace", true);
  const [retention, setRetention] = useState<Retention>("ask");
  const recheckTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const selection = useMemo(
    () =>
      new WorkspaceSelection({
        call: invoke,
        // Read at each load: signing in brings the windows' copy up to
        // date with the stored environment.
        get environment() {
          return environmentContext();
        },
        showList: setWorkspaces,
        showSelection: setSelected,
        noWorkspaces: () =>
          void webAppBase().then((base) => toast.error("No workspaces found", { description: `Create one at ${base}` })),
        listed: () => {
          setExpired(false);
          if (readKey("auto_upload") === null) writeFlag("auto_upload", true);
          rereadAutoUpload();
        },
        failed: (title, error) => {
          const said = errorText(error);
          if (title === "Failed to load workspaces") setExpired(needsSignInAgain(said));
          toast.error(title, { description: said });
        },
      }),
    [rereadAutoUpload],
  );

  const checkAuth = useCallback(async () => {
    try {
      const yes = await invoke("is_authenticated");
      setAuthenticated(yes);
      // No valid sign-in, yet the core still keeps one: the cloud refused
      // it (a refresh token it no longer takes), so the way on is signing
      // in again, not a first sign-in.
      if (!yes) setExpired(await invoke("get_auth_status").then((s) => s.authenticated === true, () => false));
      if (yes) await selection.load();
    } catch (error) {
      console.error("[AuthSettings] Failed to check auth", error);
    }
  }, [selection]);

  useEffect(() => {
    void checkAuth();
    invoke("get_verified_upload_local_retention")
      .then((value) => {
        if (isRetention(value)) setRetention(value);
      })
      .catch((error) => console.error("[AuthSettings] Failed to load verified upload retention", error));
    return () => {
      if (recheckTimer.current) clearTimeout(recheckTimer.current);
    };
  }, [checkAuth]);

  const forgetPublicLinks = () => {
    removeKey(PUBLIC_LINKS_KEY);
    rereadPublicLinks();
  };

  useListen(
    "auth-completed",
    () => {
      console.info("[AuthSettings] Sign-in completed");
      forgetPublicLinks();
      clearCachedUserIds();
      if (recheckTimer.current) clearTimeout(recheckTimer.current);
      recheckTimer.current = setTimeout(() => {
        void checkAuth().finally(() => setConnecting(false));
      }, AUTH_COMPLETED_RECHECK_MS);
    },
    "AuthSettings",
  );
  useListen<unknown>(
    "auth-error",
    ({ payload }) => {
      console.error("[AuthSettings] Sign-in failed:", payload);
      systemAlert(`Authentication failed: ${typeof payload === "string" ? payload : errorText(payload)}`);
      setConnecting(false);
    },
    "AuthSettings",
  );
  // The user closed the login window: the block is no longer connecting.
  useListen("auth-window-closed", () => setConnecting(false), "AuthSettings");
  useListen<{ workspaceId?: unknown }>(
    "quillory-workspace-changed",
    ({ payload }) => {
      const id = payload?.workspaceId;
      if (typeof id === "string" || id === null) selection.changed(id || null);
    },
    "AuthSettings",
  );
  useListen<{ authenticated?: unknown; credentialsReplaced?: unknown }>(
    "quillory-auth-changed",
    ({ payload }) => {
      if (payload?.authenticated === false || payload?.credentialsReplaced === true) forgetPublicLinks();
    },
    "AuthSettings",
  );

  const offline = useOfflineModeIfAny() === true;
  const logIn = () => {
    setConnecting(true);
    startSignIn().catch((error) => {
      systemAlert(`Failed to start login: ${errorText(error)}`);
      setConnecting(false);
    });
  };
  const signUp = () =>
    void signUpUrl(currentEnvironment())
      .then((url) => invoke("open_url", { url }))
      .catch((error) => toast.error("Couldn't open the sign-up page", { description: errorText(error) }));

  const saveToken = async () => {
    const trimmed = token.trim();
    if (!trimmed) {
      systemAlert("Please enter an access token");
      return;
    }
    setSaving(true);
    try {
      await saveVerifiedAccessToken(trimmed, await storedEnvironment());
      forgetPublicLinks();
      clearCachedUserIds();
      await emit("quillory-auth-changed", { authenticated: true, credentialsReplaced: true }).catch((error) =>
        console.error("[AuthSettings] Failed to broadcast credential replacement", error),
      );
      await checkAuth();
      setToken("");
      setTokenForm(false);
    } catch (error) {
      systemAlert(`Failed to save token: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  const disconnect = async () => {
    try {
      await invoke("logout");
    } catch (error) {
      // Still signed in: say so rather than show a signed-out block.
      console.error("Failed to logout:", error);
      toast.error("Couldn't disconnect from Quillory", { description: errorText(error) });
      return;
    }
    forgetPublicLinks();
    await invoke("set_selected_workspace", { workspaceId: null }).catch(() => {});
    selection.cleared();
    setAuthenticated(false);
  };

  const chooseRetention = (next: Retention) => {
    const before = retention;
    setRetention(next);
    invoke("set_verified_upload_local_retention", { retention: next }).then((stored) => {
      // The core answers with what the settings file now holds.
      if (isRetention(stored)) setRetention(stored);
    }, (error) => {
      setRetention(before);
      toast.error("Couldn't save the upload retention setting", { description: errorText(error) });
    });
  };

  if (!authenticated) {
    return (
      <section data-setting-id="quillory-account" aria-label="Quillory account" className="flex flex-col gap-4 rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)] p-4">
        <div className="flex items-center gap-3">
          <Logo />
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="flex items-center gap-2">
              <span className="t-title-md">Quillory</span>
              {expired && <Pill tone="warning">Sign-in expired</Pill>}
            </span>
            <span className="t-body-sm text-[var(--ql-fg-secondary)]">{expired ? "Quillory no longer accepts this sign-in. Sign in again to sync recordings." : "Sign in to sync recordings, notes, and AI to your workspace"}</span>
            {offline && <span className="t-caption text-[var(--ql-fg-tertiary)]">{OFFLINE_SIGN_IN_NOTE}</span>}
          </div>
          {expired && (
            <SecondaryButton disabled={connecting} onClick={logIn}>
              {connecting ? "Connecting…" : "Sign in again"}
            </SecondaryButton>
          )}
          {/* data-ql-box: where the windowed checks find the sign-in door. */}
          <span data-ql-box="quillory-connect" className="inline-flex">
          <HoverMenuButton label={connecting ? "Connecting…" : "Connect"} disabled={connecting} assumedHeight={180}>
            {(close) => (
              <>
                <span data-ql-box="quillory-log-in" className="flex flex-col">
                  <MenuButtonItem onClick={() => (close(), logIn())}>Log in</MenuButtonItem>
                </span>
                <MenuButtonItem onClick={() => (close(), signUp())}>Sign up</MenuButtonItem>
                <MenuButtonItem onClick={() => (close(), setTokenForm(true))}>Use access token</MenuButtonItem>
              </>
            )}
          </HoverMenuButton>
          </span>
        </div>
        {tokenForm && (
          <form
            aria-label="Connect with access token"
            className="flex flex-col gap-2 rounded-[var(--ql-radius-md)] bg-[var(--ql-surface-hover)] p-3"
            onSubmit={(e) => {
              e.preventDefault();
              void saveToken();
            }}
          >
            <span className="t-body-strong">Connect with access token</span>
            <input
              type="password"
              aria-label="Access token"
              autoComplete="off"
              placeholder="Paste access token…"
              value={token}
              onChange={(e) => setToken(e.target.value)}
              className="t-body h-8 rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2.5 outline-none"
            />
            <div className="flex justify-end gap-2">
              <SecondaryButton onClick={() => setTokenForm(false)}>Cancel</SecondaryButton>
              <button type="submit" disabled={saving || token.trim().length === 0} className="t-label inline-flex h-8 items-center gap-1.5 rounded-full bg-[var(--ql-surface-brand)] px-3 text-[var(--ql-fg-on-brand)] disabled:opacity-50">
                {saving && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
                {saving ? "Saving…" : "Login"}
              </button>
            </div>
          </form>
        )}
      </section>
    );
  }

  const selectedName = workspaces?.find((w) => w.id === selected)?.name;
  return (
    <section
      data-setting-id="quillory-account"
      aria-label="Quillory account"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      className="flex flex-col rounded-[var(--ql-radius-lg)] border border-[var(--ql-border-subtle)]"
    >
      <div className="flex items-center gap-3 p-4">
        <button type="button" onClick={() => setCollapsed((c) => !c)} className="flex min-w-0 flex-1 items-center gap-3 text-left">
          <Logo />
          <span className="flex min-w-0 flex-col">
            <span className="flex items-center gap-2">
              <span className="t-title-md">Quillory</span>
              {expired ? <Pill tone="warning">Sign-in expired</Pill> : <Pill tone="success">Connected</Pill>}
            </span>
            <span className="t-body-sm text-[var(--ql-fg-secondary)]">
              {expired ? "Quillory no longer accepts this sign-in. Sign in again to sync recordings." : "Recordings, notes & AI sync to your workspace"}
            </span>
          </span>
        </button>
        {expired && (
          <SecondaryButton disabled={connecting} onClick={logIn}>
            {connecting ? "Connecting…" : "Sign in again"}
          </SecondaryButton>
        )}
        <CollapseToggle collapsed={collapsed} onToggle={() => setCollapsed((c) => !c)} what="Quillory settings" visible={hovered} />
        <SecondaryButton data-ql-box="quillory-disconnect" onClick={() => void disconnect()}>Disconnect</SecondaryButton>
      </div>
      {!collapsed && (
        <div className="flex flex-col divide-y divide-[var(--ql-border-subtle)] border-t border-[var(--ql-border-subtle)]">
          <SettingRow
            settingId="workspace"
            label="Workspace"
            description="Recordings upload to this workspace"
            control={
              workspaces === null ? (
                <span className="t-body-sm text-[var(--ql-fg-secondary)]">Loading…</span>
              ) : workspaces.length > 0 ? (
                <span data-ql-box="workspace-picker" className="inline-flex">
                  <Picker label="Workspace" shown={selectedName ?? "Select workspace"} value={selected} options={workspaces.map((w) => ({ value: w.id, label: w.name }))} onChoose={(id) => void selection.choose(id)} />
                </span>
              ) : (
                <SecondaryButton onClick={() => void selection.load()}>Retry</SecondaryButton>
              )
            }
          />
          <SwitchRow settingId="auto-upload" label="Auto-upload" description="Automatically upload recordings when they finish (on by default)" checked={autoUpload} onChange={setAutoUpload} />
          <SwitchRow
            settingId="screen-recording-public-links"
            label="Public screen recording links"
            description="Let anyone with the copied link view an auto-uploaded screen recording"
            checked={publicLinks}
            onChange={setPublicLinks}
          />
          <SwitchRow
            settingId="screen-recording-auto-open"
            label="Open screen recording when ready"
            description="Open the copied link after Quillory confirms the video is ready to view"
            checked={autoOpen}
            onChange={setAutoOpen}
          />
          <SwitchRow
            settingId="show-local-workspace"
            label="Show local workspace"
            description={`Keep the "On this ${deviceWord()}" workspace in the sidebar. Recording and local files are unaffected`}
            checked={showLocal}
            onChange={(v) => {
              setShowLocal(v);
              emit("local-workspace-visibility-changed", { visible: v }).catch(() => {});
            }}
          />
          <SettingRow
            settingId="upload-retention"
            label="After a verified upload"
            description="Keep or remove local audio and video only after Quillory confirms the recording is ready"
            control={<Picker label="After a verified upload" value={retention} options={RETENTION} onChoose={chooseRetention} />}
          />
        </div>
      )}
    </section>
  );
}

/** The workspace web application's address of a path, for the current environment. */
export async function webAppPage(path: string): Promise<string> {
  return joinUrl(await webAppBase(), path);
}
