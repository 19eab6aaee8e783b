// The setup's first step: welcome, sign-in (or going on without an
// account), and the workspace to use when the account has several.

import { Check } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { startSignIn, storedEnvironment } from "../../shell/sign-in";
import { deviceWord, type PlatformName } from "../../shell/platform";
import { removeKey, writeKey } from "../../shell/storage";
import { asWorkspaces, type Workspace } from "../../shell/workspace-list";
import { PrimaryButton } from "./onboarding-parts";

export function WelcomeStep({ onContinue, platform }: { onContinue(choice: "signed_in" | "no_account"): void; platform: PlatformName }) {
  const [signedIn, setSignedIn] = useState(false);
  const [signingIn, setSigningIn] = useState(false);
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  const [chosen, setChosen] = useState<string>("");
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    invoke("get_auth_status")
      .then((s) => setSignedIn(s?.authenticated === true))
      .catch(() => {});
  }, []);

  const saveWorkspace = async (id: string): Promise<boolean> => {
    setSaving(true);
    try {
      await invoke("set_selected_workspace", { workspaceId: id });
      writeKey("selected_workspace", id);
      setChosen(id);
      return true;
    } catch (error) {
      removeKey("selected_workspace");
      toast.error("Couldn't save your workspace", { description: errorText(error) });
      return false;
    } finally {
      setSaving(false);
    }
  };

  const chooseWorkspace = async () => {
    try {
      // Each by the segment identifier the cloud and "selected_workspace" know it by.
      const list = asWorkspaces(await invoke("get_workspaces", await storedEnvironment()));
      const env = await invoke("get_quillory_environment").catch(() => null);
      const match = list.find((w) => env?.workspaceId && w.id === env.workspaceId);
      if (match) {
        writeKey("selected_workspace", match.id);
        return onContinue("signed_in");
      }
      if (list.length === 0) return onContinue("signed_in");
      if (list.length === 1 && (await saveWorkspace(list[0]!.id))) return onContinue("signed_in");
      setWorkspaces(list);
    } catch {
      onContinue("signed_in");
    }
  };

  const authDone = useRef(false);
  useListen("auth-completed", () => {
    if (!signingIn || authDone.current) return;
    authDone.current = true;
    setSignedIn(true);
    setSigningIn(false);
    void chooseWorkspace();
  }, "Onboarding");
  useListen("auth-error", () => {
    if (!signingIn) return;
    setSigningIn(false);
    toast.error("Sign-in didn’t finish", { description: "You can try again, or start without an account." });
  }, "Onboarding");
  // The user closed the login window: nothing is under way any more.
  useListen("auth-window-closed", () => setSigningIn(false), "Onboarding");

  const signIn = async () => {
    if (signedIn) return chooseWorkspace();
    authDone.current = false;
    setSigningIn(true);
    try {
      await startSignIn();
    } catch (error) {
      console.error("Failed to start sign-in:", error);
      setSigningIn(false);
      toast.error("Sign-in didn’t finish", { description: "You can try again, or start without an account." });
    }
  };

  if (workspaces) {
    return (
      <div className="onboarding-parts flex flex-col gap-4 px-8 pt-10">
        <h1 className="t-title-lg">Choose a workspace</h1>
        <select
          aria-label="Choose a workspace"
          value={chosen}
          onChange={(e) => void saveWorkspace(e.target.value)}
          className="t-body h-10 rounded-[var(--ql-radius-md)] border border-[var(--ql-border-subtle)] bg-transparent px-3"
        >
          <option value="" disabled>
            Choose a workspace
          </option>
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
        <PrimaryButton disabled={!chosen || saving} onClick={() => onContinue("signed_in")}>
          Continue
        </PrimaryButton>
      </div>
    );
  }

  const features = [
    "Smart meeting detection",
    "Live transcription",
    "Talk-to-text snippets",
    ...(platform === "macos" ? ["Screen recording", "Camera overlay"] : ["Screen recording"]),
    "Local AI summarization",
    "Live AI chat",
    "Notes & annotations",
    "Recording playback",
    ...(platform === "macos" ? ["Calendar integration"] : []),
  ];
  return (
    <div className="flex flex-col">
      <div aria-hidden className="h-[260px] shrink-0 bg-[radial-gradient(circle_at_30%_30%,var(--ql-surface-brand),transparent_60%),radial-gradient(circle_at_75%_60%,var(--ql-status-info-soft),transparent_55%)] opacity-80" />
      <div className="onboarding-parts flex flex-col gap-5 px-8 pt-6 pb-6">
        <div className="flex flex-col gap-1">
          <h1 className="t-title-page">One app. Three tools.</h1>
          <p className="t-body text-[var(--ql-fg-secondary)]">Start local. Add cloud when you want.</p>
        </div>
        <ul className="t-body-sm grid grid-cols-2 gap-x-4 gap-y-1.5">
          {features.map((f) => (
            <li key={f} className="flex items-center gap-1.5">
              <Check aria-hidden className="size-3.5 text-[var(--ql-status-success)]" />
              {f}
            </li>
          ))}
        </ul>
        <div className="flex flex-col gap-1.5">
          <PrimaryButton busy={signingIn} onClick={() => void signIn()}>
            {signedIn ? "Continue with your account" : "Sign in with Quillory"}
          </PrimaryButton>
          <p className="t-body-sm text-center text-[var(--ql-fg-tertiary)]">Use workspace credits for cloud transcription, sync, and team sharing</p>
        </div>
        <div className="flex flex-col gap-1.5">
          <button type="button" onClick={() => onContinue("no_account")} className="t-body-strong h-10 rounded-full border border-[var(--ql-border-subtle)] hover:bg-[var(--ql-surface-hover)]">
            Start without an account
          </button>
          <p className="t-body-sm text-center text-[var(--ql-fg-tertiary)]">
            Local recordings and transcription stay on this {deviceWord(platform)}. Connect later anytime.
          </p>
        </div>
        <p className="t-micro text-center text-[var(--ql-fg-tertiary)]">55,000+ professionals across 100+ countries</p>
      </div>
    </div>
  );
}
