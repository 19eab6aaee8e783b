import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import type { CommandArgList, CommandReplies, MemoryTransport } from "../../shell/bridge";
import { flush, memoryHost } from "../../test/host";
import { AuthSettings, OFFLINE_SIGN_IN_NOTE, signUpUrl } from "./auth-settings";
import { asWorkspaces, type Workspace } from "../../shell/workspace-list";
import { WorkspaceSelection, type SelectionCommand, type WorkspaceSelectionHost } from "./workspace-selection";

afterEach(() => vi.unstubAllGlobals());

// ---- the workspace selection, on its own ----

interface Deferred<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

/** A workspace as the cloud lists it. */
const org = (segment_identifier: string, name: string, id = 1) => ({ id, name, segment_identifier });

/** The environment reply with the durable workspace `workspaceId`. */
const environment = (workspaceId: string | null) => ({ environment: "production" as const, useStaging: false, useLocal: false, workspaceId, didLogout: false });

function selectionHost() {
  const pending: Record<string, Deferred<never>[]> = {};
  const shown: (string | null)[] = [];
  const lists: (Workspace[] | null)[] = [];
  const failures: string[] = [];
  let empty = 0;
  const host: WorkspaceSelectionHost = {
    call: <C extends SelectionCommand>(command: C, ..._args: CommandArgList<C>) =>
      new Promise<CommandReplies[C]>((resolve, reject) => (pending[command] ??= []).push({ resolve, reject })),
    environment: { useStaging: false, useLocal: false },
    showList: (l) => lists.push(l),
    showSelection: (id) => shown.push(id),
    noWorkspaces: () => empty++,
    failed: (title) => failures.push(title),
    listed: () => {},
  };
  // The call waiting on `command`, answered with that command's reply.
  const next = <C extends SelectionCommand>(command: C): Deferred<CommandReplies[C]> => pending[command]!.shift()!;
  return { host, next, shown, lists, failures, empty: () => empty };
}

const settle = () => act(flush);

describe("workspace selection", () => {
  it("a failed change goes back to the workspace the core last stored, not the one shown before the click", async () => {
    const t = selectionHost();
    localStorage.clear();
    const selection = new WorkspaceSelection(t.host);
    const loading = selection.load();
    t.next("get_workspaces").resolve([org("ws-a", "A", 1), org("ws-b", "B", 2), org("ws-c", "C", 3)]);
    await settle();
    t.next("get_quillory_environment").resolve(environment("ws-a"));
    await loading;
    expect(selection.lastPersisted).toBe("ws-a");

    // B is still being stored when C is chosen and refused.
    const toB = selection.choose("ws-b");
    const toC = selection.choose("ws-c");
    const storeB = t.next("set_selected_workspace");
    t.next("set_selected_workspace").reject(new Error("disk full"));
    await toC;
    expect(t.shown.at(-1)).toBe("ws-a");
    expect(localStorage.getItem("selected_workspace")).toBe("ws-a");
    expect(t.failures).toEqual(["Couldn't change workspace"]);
    storeB.resolve(null);
    await toB;
    expect(selection.lastPersisted).toBe("ws-b");
  });

  it("a failed change that a newer choice overtook leaves the newer choice on screen", async () => {
    const t = selectionHost();
    localStorage.setItem("selected_workspace", "ws-a");
    const selection = new WorkspaceSelection(t.host);
    const toB = selection.choose("ws-b");
    const toC = selection.choose("ws-c");
    t.next("set_selected_workspace").reject(new Error("refused"));
    await toB;
    expect(t.shown.at(-1)).toBe("ws-c");
    expect(t.failures).toEqual([]);
    t.next("set_selected_workspace").resolve(null);
    await toC;
  });

  it("a change event during a load wins over the loaded selection", async () => {
    const t = selectionHost();
    localStorage.setItem("selected_workspace", "ws-a");
    const selection = new WorkspaceSelection(t.host);
    const loading = selection.load();
    t.next("get_workspaces").resolve([org("ws-a", "A")]);
    await settle();
    selection.changed("ws-z");
    t.next("get_quillory_environment").resolve(environment("ws-a"));
    await loading;
    expect(t.shown.at(-1)).toBe("ws-z");
    expect(localStorage.getItem("selected_workspace")).toBe("ws-z");
  });

  it("the list offers the workspaces uploads can name, by their names or else their identifiers", () => {
    expect(asWorkspaces([org("", "No identifier"), org("ws-a", "", 2), org("ws-b", "B", 3)])).toEqual([
      { id: "ws-a", name: "ws-a" },
      { id: "ws-b", name: "B" },
    ]);
  });

  it("a durable selection of none clears the one this window kept", async () => {
    const t = selectionHost();
    localStorage.setItem("selected_workspace", "ws-a");
    const selection = new WorkspaceSelection(t.host);
    const loading = selection.load();
    t.next("get_workspaces").resolve([org("ws-a", "A")]);
    await settle();
    t.next("get_quillory_environment").resolve(environment(null));
    await loading;
    expect(t.shown.at(-1)).toBeNull();
    expect(localStorage.getItem("selected_workspace")).toBeNull();
  });

  it("an empty list is reported; a failed list shows none and the failure", async () => {
    const t = selectionHost();
    const selection = new WorkspaceSelection(t.host);
    let loading = selection.load();
    t.next("get_workspaces").resolve([]);
    await settle();
    t.next("get_quillory_environment").reject(new Error("not yet"));
    await loading;
    expect(t.empty()).toBe(1);
    expect(t.lists).toEqual([null, []]);
    loading = selection.load();
    t.next("get_workspaces").reject(new Error("Command get_workspaces is not available yet"));
    await loading;
    expect(t.failures).toEqual(["Failed to load workspaces"]);
    expect(t.lists.at(-1)).toEqual([]);
  });
});

// ---- the account block ----

function account({ signedIn = false, userInfo = true }: { signedIn?: boolean; userInfo?: boolean } = {}): { host: MemoryTransport; alerts: string[]; state: { signedIn: boolean } } {
  const host = memoryHost("dashboard");
  const state = { signedIn };
  const alerts: string[] = [];
  vi.stubGlobal("alert", (m: string) => alerts.push(m));
  host.handle("is_authenticated", () => state.signedIn);
  host.handle("get_verified_upload_local_retention", () => "keep");
  host.handle("get_workspaces", () => [org("ws-1", "Acme")]);
  host.handle("get_quillory_environment", () => environment("ws-1"));
  host.handle("save_access_token_directly", () => {
    state.signedIn = true;
    return null;
  });
  host.handlePartial("get_user_info", () => {
    if (!userInfo) throw new Error("User info request failed with status 401");
    return { sub: "u-1", email: "me@example.test" };
  });
  host.handle("logout", () => {
    state.signedIn = false;
    return null;
  });
  return { host, alerts, state };
}

async function mountAccount() {
  render(
    <>
      <AuthSettings />
      <Toaster />
    </>,
  );
  await act(flush);
  await act(flush);
}

async function submitToken(text: string) {
  fireEvent.click(screen.getByRole("button", { name: "Connect" }));
  fireEvent.click(await screen.findByRole("menuitem", { name: "Use access token" }));
  fireEvent.change(screen.getByLabelText("Access token"), { target: { value: text } });
  fireEvent.submit(screen.getByRole("form", { name: "Connect with access token" }));
  for (let i = 0; i < 4; i++) await act(flush);
}

describe("account block", () => {
  it("a saved access token is checked first; then public links go, the cache is cleared and sign-in is announced", async () => {
    const { host, alerts } = account();
    localStorage.setItem("screen_recording_public_links", "true");
    localStorage.setItem("ql.cached-user-id.v1:production:ws-1", "old-user");
    await mountAccount();
    await submitToken("  tok-123  ");
    const order = host.calls.map((c) => c.cmd).filter((c) => c === "save_access_token_directly" || c === "get_user_info");
    expect(order).toEqual(["save_access_token_directly", "get_user_info"]);
    expect(host.calls.find((c) => c.cmd === "save_access_token_directly")?.args).toEqual({ accessToken: "tok-123", useStaging: false, useLocal: false });
    expect(localStorage.getItem("screen_recording_public_links")).toBeNull();
    expect(localStorage.getItem("ql.cached-user-id.v1:production:ws-1")).toBeNull();
    expect(host.emitted).toContainEqual({ event: "quillory-auth-changed", payload: { authenticated: true, credentialsReplaced: true } });
    expect(alerts).toEqual([]);
    // Signed in now, with the workspace loaded.
    await waitFor(() => expect(screen.getByText("Connected")).toBeTruthy());
    expect(screen.getByRole("button", { name: "Workspace" }).textContent).toContain("Acme");
  });

  it("signed out in offline mode, the block says that connecting goes online; without it, it does not", async () => {
    const { host } = account();
    let offline = true;
    host.handle("get_offline_mode", () => offline);
    const view = render(
      <AppProvider>
        <AuthSettings />
      </AppProvider>,
    );
    for (let i = 0; i < 3; i++) await act(flush);
    expect(screen.getByText(OFFLINE_SIGN_IN_NOTE)).toBeTruthy();
    view.unmount();
    offline = false;
    render(
      <AppProvider>
        <AuthSettings />
      </AppProvider>,
    );
    for (let i = 0; i < 3; i++) await act(flush);
    expect(screen.queryByText(OFFLINE_SIGN_IN_NOTE)).toBeNull();
  });

  it("a token the identity provider refuses is removed again and nothing is announced", async () => {
    const { host, alerts, state } = account({ userInfo: false });
    localStorage.setItem("screen_recording_public_links", "true");
    await mountAccount();
    await submitToken("bad-token");
    expect(alerts).toEqual(["Failed to save token: Quillory refused the request. Sign in to Quillory again, then try again."]);
    expect(host.calls.map((c) => c.cmd)).toContain("logout");
    expect(state.signedIn).toBe(false);
    expect(host.emitted.filter((e) => e.event === "quillory-auth-changed")).toEqual([]);
    expect(localStorage.getItem("screen_recording_public_links")).toBe("true");
    expect(screen.queryByText("Connected")).toBeNull();
  });

  it("a core without sign-in says so in the alert and stays signed out", async () => {
    const { host, alerts } = account();
    host.handle("save_access_token_directly", () => {
      throw new Error("Sign-in is not available yet");
    });
    await mountAccount();
    await submitToken("tok");
    expect(alerts).toEqual(["Failed to save token: Sign-in is not available yet"]);
    expect(host.calls.some((c) => c.cmd === "get_user_info")).toBe(false);
  });

  it("a failed disconnect keeps the signed-in block and says why", async () => {
    const { host } = account({ signedIn: true });
    host.handle("logout", () => {
      throw new Error("Command logout is not available yet");
    });
    await mountAccount();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    expect(await screen.findByText("Couldn't disconnect from Quillory")).toBeTruthy();
    expect(screen.getByText("Connected")).toBeTruthy();
  });

  it("disconnecting signs out, clears the workspace in the core and turns public links off", async () => {
    const { host } = account({ signedIn: true });
    host.handle("set_selected_workspace", () => null);
    localStorage.setItem("screen_recording_public_links", "true");
    await mountAccount();
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Connect" })).toBeTruthy());
    expect(host.calls.find((c) => c.cmd === "set_selected_workspace")?.args).toEqual({ workspaceId: null });
    expect(localStorage.getItem("screen_recording_public_links")).toBeNull();
  });

  it("\"Log in\" that cannot start says so and ends the connecting state", async () => {
    const { alerts } = account();
    await mountAccount();
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Log in" }));
    await act(flush);
    expect(alerts).toEqual(["Failed to start login: This program cannot do that yet. Update it, then try again."]);
    expect(screen.getByRole("button", { name: "Connect" })).toBeTruthy();
  });

  it("\"Log in\" signs in to the stored environment, and closing the login window ends the connecting state", async () => {
    const { host, state } = account();
    localStorage.setItem("use_local_ql", "false");
    host.handle("get_quillory_environment", () => ({ environment: "local", useStaging: false, useLocal: true, workspaceId: null, didLogout: false }));
    host.handle("start_auth_flow", () => "http://127.0.0.1:1/realms/quillory/protocol/openid-connect/auth");
    await mountAccount();
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Log in" }));
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "start_auth_flow").map((c) => c.args)).toEqual([{ useStaging: false, useLocal: true }]);
    expect(screen.getByRole("button", { name: "Connecting…" })).toBeTruthy();
    act(() => host.deliver("auth-window-closed", null));
    await act(flush);
    expect(screen.getByRole("button", { name: "Connect" })).toBeTruthy();

    // Signed in on a second try: the workspaces come from the same environment.
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Log in" }));
    await act(flush);
    state.signedIn = true;
    vi.useFakeTimers();
    act(() => host.deliver("auth-completed", null));
    await act(async () => void vi.advanceTimersByTime(600));
    vi.useRealTimers();
    await waitFor(() => expect(screen.getByText("Connected")).toBeTruthy());
    expect(host.calls.filter((c) => c.cmd === "get_workspaces").map((c) => c.args)).toEqual([{ useStaging: false, useLocal: true }]);
  });

  it("the retention picker puts the old value back when the core refuses", async () => {
    const { host } = account({ signedIn: true });
    host.handle("set_verified_upload_local_retention", () => {
      throw new Error("nope");
    });
    await mountAccount();
    const picker = screen.getByRole("button", { name: "After a verified upload" });
    expect(picker.textContent).toContain("Keep local media");
    fireEvent.pointerDown(picker, { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByRole("menuitemradio", { name: "Delete local media" }));
    expect(await screen.findByText("Couldn't save the upload retention setting")).toBeTruthy();
    expect(screen.getByRole("button", { name: "After a verified upload" }).textContent).toContain("Keep local media");
  });

  it("\"quillory-auth-changed\" with replaced credentials turns public links off", async () => {
    const { host } = account({ signedIn: true });
    localStorage.setItem("screen_recording_public_links", "true");
    await mountAccount();
    const row = document.querySelector<HTMLElement>('[data-setting-id="screen-recording-public-links"]')!;
    expect(within(row).getByRole("switch").getAttribute("aria-checked")).toBe("true");
    await act(async () => host.deliver("quillory-auth-changed", { authenticated: true, credentialsReplaced: true }));
    expect(within(row).getByRole("switch").getAttribute("aria-checked")).toBe("false");
    expect(localStorage.getItem("screen_recording_public_links")).toBeNull();
  });

  // Every request refused, the block still said "Connected" and offered no
  // way to sign in again.
  it.each([
    ["the core's expired sign-in", "Quillory sign-in has expired", true],
    ["a refused GraphQL request", "GraphQL request failed with status 401", true],
    ["the local stack's refusal of the token", "Local auth failed: Hasura could not authenticate via webhook. Start this qlapp worktree's auth-api target (`pnpm auth-api:dev`) with its generated local-stack environment, and ensure the worktree's Keycloak, Hasura, and Postgres services are running.", true],
    ["another environment's refusal of the token", "Authentication failed for the selected staging environment. Use a token issued by that environment (staging/prod) or switch environments and log in again.", true],
    ["a refresh token the identity provider refused", "Token refresh failed: Server returned error response: invalid_grant: Token is not active", true],
    ["a cloud that cannot be reached", "Request failed: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server", false],
  ])("a workspace load that fails with %s says whether the sign-in must be renewed", async (_, failure, expired) => {
    const { host, state } = account({ signedIn: true });
    host.handle("get_workspaces", () => {
      throw new Error(failure);
    });
    host.handle("start_auth_flow", () => "http://127.0.0.1:1/auth");
    await mountAccount();
    expect(await screen.findByText("Failed to load workspaces")).toBeTruthy();
    expect(screen.queryByText("Connected") === null).toBe(expired);
    expect(screen.queryByText("Sign-in expired") !== null).toBe(expired);
    if (!expired) {
      expect(screen.queryByRole("button", { name: "Sign in again" })).toBeNull();
      return;
    }
    // Signing in again from the block: the login window opens, and the next
    // good load says Connected again.
    fireEvent.click(screen.getByRole("button", { name: "Sign in again" }));
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "start_auth_flow")).toHaveLength(1);
    host.handle("get_workspaces", () => [org("ws-1", "Acme")]);
    state.signedIn = true;
    vi.useFakeTimers();
    act(() => host.deliver("auth-completed", null));
    await act(async () => void vi.advanceTimersByTime(600));
    vi.useRealTimers();
    await waitFor(() => expect(screen.getByText("Connected")).toBeTruthy());
    expect(screen.queryByRole("button", { name: "Sign in again" })).toBeNull();
  });

  it.each<["production" | "staging", string]>([
    ["production", "https://auth.quillory.com/realms/quillory/protocol/openid-connect/registrations?client_id=quillory&response_type=code&scope=openid&redirect_uri=https%3A%2F%2Fapp.quillory.com&kc_locale=EN"],
    ["staging", "https://auth-staging.quillory.com/realms/quillory/protocol/openid-connect/registrations?client_id=quillory&response_type=code&scope=openid&redirect_uri=https%3A%2F%2Fapp-staging.quillory.com&kc_locale=EN"],
  ])("the %s sign-up page", async (environment, url) => {
    expect(await signUpUrl(environment)).toBe(url);
  });
});
