import { describe, expect, it } from "vitest";
import { memoryHost } from "../test/host";
import { asEnvironmentPreference, currentEnvironment, followCoreEnvironment, setEnvironment, workspaceContext } from "./workspace-context";

const pref = (environment: "production" | "staging" | "local", workspaceId: string | null) => ({
  environment,
  useStaging: environment === "staging",
  useLocal: environment === "local",
  didLogout: false,
  workspaceId,
});

describe("workspace request context", () => {
  it("an environment event during the first read wins over the read", async () => {
    const host = memoryHost("dashboard");
    host.handlePartial("get_quillory_environment", async () => {
      host.deliver("quillory-environment-changed", pref("staging", "ws-event"));
      return pref("production", "ws-read");
    });
    await followCoreEnvironment();
    expect(currentEnvironment()).toBe("staging");
    expect(localStorage.getItem("selected_workspace")).toBe("ws-event");
  });

  it("keeps a workspace event that arrived during the read", async () => {
    const host = memoryHost("dashboard");
    host.handlePartial("get_quillory_environment", async () => {
      host.deliver("quillory-workspace-changed", { workspaceId: "ws-new" });
      return pref("local", "ws-old");
    });
    await followCoreEnvironment();
    expect(currentEnvironment()).toBe("local");
    expect(localStorage.getItem("use_staging")).toBe("false");
    expect(localStorage.getItem("selected_workspace")).toBe("ws-new");
  });

  it("a workspace change to none removes the key and the next call sends an empty id", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "ws-1");
    host.handle("get_quillory_environment", () => {
      throw new Error("offline");
    });
    await followCoreEnvironment();
    host.deliver("quillory-workspace-changed", { workspaceId: null });
    expect(localStorage.getItem("selected_workspace")).toBeNull();
    expect(workspaceContext()).toEqual({ workspaceId: "", useStaging: false, useLocal: false });
  });

  it("refuses values that are not preferences", async () => {
    expect(asEnvironmentPreference({ ...pref("staging", null), didLogout: "no" })).toBeNull();
    expect(asEnvironmentPreference({ ...pref("local", null), environment: "mars" })).toBeNull();
    expect(asEnvironmentPreference(pref("staging", null))).not.toBeNull();
    const host = memoryHost("dashboard");
    host.handlePartial("set_quillory_environment", () => ({ environment: "local" }));
    await expect(setEnvironment("local")).rejects.toThrow("Quillory returned an invalid environment preference");
  });
});
