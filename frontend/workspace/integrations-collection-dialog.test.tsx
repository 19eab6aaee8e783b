import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartialReply } from "../shell/bridge";
import type { IntegrationRequestResult } from "../shell/generated/commands";
import { memoryHost } from "../test/host";
import { CollectionIntegrationsDialog } from "./integrations-collection-dialog";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

const slack = { key: "slack-channel", provider: "slack", displayName: "Slack", description: "Post every new recording to a channel.", destinationKind: "slack-channel", status: "connected" };

describe("a Collection's integrations", () => {
  it("shows only the missing-id text for a Collection without a public id, and asks nothing", async () => {
    const host = memoryHost("dashboard");
    render(<CollectionIntegrationsDialog collection={{ publicId: null, name: "Drafts" }} onClose={() => {}} />);
    await waitFor(() => expect(screen.getByText("This Collection is missing its Quillory ID.")).toBeTruthy());
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    expect(host.calls.filter((c) => c.cmd.includes("integration"))).toEqual([]);
  });

  it("lists the recipe, leaves bound channels out of the picker across pages, and turns one on", async () => {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "1");
    host.handlePartial("list_quillory_collection_integrations", () => ({
      authenticated: true,
      data: { canManage: true, recipes: [slack], bindings: [{ id: "b1", recipeKey: "slack-channel", state: "enabled", destination: { id: "C1", label: "#general", teamId: "T1" }, workflow: { editPath: "/workflows/v2/7" } }] },
    }));
    host.handlePartial("list_quillory_collection_integration_destinations", (args) => {
      const cursor = (args.request as Record<string, unknown>).cursor;
      return cursor === "p2"
        ? { authenticated: true, data: { items: [{ id: "C3", label: "#launch", teamId: "T1" }], nextCursor: null } }
        : { authenticated: true, data: { items: [{ id: "C1", label: "#general", teamId: "T1" }, { id: "C2", label: "#recordings", teamId: "T1" }], nextCursor: "p2" } };
    });
    host.handlePartial("create_quillory_collection_integration", () => ({ authenticated: true, data: { id: "b2" } }));
    render(<CollectionIntegrationsDialog collection={{ publicId: "f-11", name: "Product" }} onClose={() => {}} />);

    await waitFor(() => expect(screen.getByText("Delivering to #general")).toBeTruthy());
    expect(host.calls.find((c) => c.cmd === "list_quillory_collection_integrations")?.args.request).toMatchObject({ collectionPublicId: "f-11", workspaceId: "1" });
    fireEvent.click(screen.getByRole("button", { name: "Add another" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Turn on #launch" })).toBeTruthy());
    expect(screen.queryByRole("button", { name: "Turn on #general" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Turn on #recordings" }));
    await waitFor(() => expect(toasts.success).toHaveBeenCalledWith("Product now delivers to #recordings"));
    expect(host.calls.find((c) => c.cmd === "create_quillory_collection_integration")?.args.request).toMatchObject({ collectionPublicId: "f-11", recipeKey: "slack-channel", destination: { id: "C2", label: "#recordings", teamId: "T1" } });
  });

  it("says so when the person may not manage the Collection", async () => {
    const host = memoryHost("dashboard");
    host.handlePartial("list_quillory_collection_integrations", () => ({ authenticated: true, data: { canManage: false, recipes: [slack], bindings: [] } }));
    render(<CollectionIntegrationsDialog collection={{ publicId: "f-12", name: "Roadmap" }} onClose={() => {}} />);
    await waitFor(() => expect(screen.getByText("You need contribute access to this Collection to manage its integrations.")).toBeTruthy());
  });
});

describe("the destination picker", () => {
  const reply = (data: unknown) => ({ authenticated: true, environment: "production", workspaceId: "1", data });
  const channel = (id: string, label: string, teamId = "T1") => ({ id, label, teamId });
  const bound = { id: "b1", recipeKey: "slack-channel", state: "enabled", destination: channel("C1", "#general"), workflow: { editPath: "/workflows/v2/7" } };

  /** A dialog on the Slack recipe whose channel pages the test answers, opened on the picker. */
  async function openPicker(page: (cursor: string | undefined) => PartialReply<IntegrationRequestResult> | Promise<PartialReply<IntegrationRequestResult>>) {
    const host = memoryHost("dashboard");
    localStorage.setItem("selected_workspace", "1");
    host.handle("list_quillory_collection_integrations", () => reply({ canManage: true, recipes: [slack], bindings: [bound] }));
    host.handlePartial("list_quillory_collection_integration_destinations", (args) => page((args.request as Record<string, unknown>).cursor as string | undefined));
    render(<CollectionIntegrationsDialog collection={{ publicId: "f-11", name: "Product" }} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Add another" }));
    const cursors = () => host.calls.filter((c) => c.cmd === "list_quillory_collection_integration_destinations").map((c) => (c.args.request as Record<string, unknown>).cursor ?? null);
    return { host, cursors };
  }

  it("lists what loaded beside the workspaces that failed, loads no further page, and Try again starts over", async () => {
    let failing = true;
    const { cursors } = await openPicker(() =>
      failing
        ? reply({ items: [channel("C2", "#recordings")], nextCursor: "p2", errors: [{ scopeId: "T2", scopeLabel: "Analytical Engines" }, { scopeId: "T3", scopeLabel: "" }] })
        : reply({ items: [channel("C2", "#recordings"), channel("C9", "#engines", "T2")], nextCursor: null, errors: [] }),
    );
    const note = await screen.findByRole("alert");
    expect(note.textContent).toContain("Couldn’t load channels from Analytical Engines, a Slack workspace. The channels above may be incomplete.");
    expect(screen.getByRole("button", { name: "Turn on #recordings" })).toBeTruthy();
    expect(cursors()).toEqual([null]);

    failing = false;
    fireEvent.click(within(note).getByRole("button", { name: "Try again" }));
    await screen.findByRole("button", { name: "Turn on #engines" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(cursors()).toEqual([null, null]);
  });

  it("lets a channel be picked while later pages load, and says it is still looking when nothing matches yet", async () => {
    let release!: (value: PartialReply<IntegrationRequestResult>) => void;
    const { cursors } = await openPicker((cursor) =>
      cursor === "p2" ? new Promise<PartialReply<IntegrationRequestResult>>((resolve) => (release = resolve)) : reply({ items: [channel("C1", "#general"), channel("C2", "#recordings")], nextCursor: "p2" }),
    );
    await screen.findByText("Loading remaining channels… You can select a channel now.");
    expect(screen.getByRole("button", { name: "Turn on #recordings" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Turn on #general" })).toBeNull();

    fireEvent.change(screen.getByRole("textbox", { name: "Search Slack" }), { target: { value: "launch" } });
    expect(screen.getByText("Still loading channels. Matching results will appear automatically…")).toBeTruthy();
    release(reply({ items: [channel("C3", "#launch")], nextCursor: "p2" }));
    // The repeated cursor ends the loading instead of asking for the same page again.
    await screen.findByRole("button", { name: "Turn on #launch" });
    expect(screen.queryByText("Loading remaining channels… You can select a channel now.")).toBeNull();
    expect(cursors()).toEqual([null, "p2"]);
  });

  it("stops at a refused page and continues from its cursor on Retry loading remaining channels", async () => {
    let refuse = true;
    const { cursors } = await openPicker((cursor) => {
      if (cursor !== "p2") return reply({ items: [channel("C2", "#recordings")], nextCursor: "p2" });
      if (refuse) return { authenticated: true, environment: "production", workspaceId: "1", refusal: { code: null, message: "Slack is rate limiting Quillory.", statusCode: 429 } };
      return reply({ items: [channel("C3", "#launch")], nextCursor: null });
    });
    expect((await screen.findByRole("alert")).textContent).toContain("Slack is rate limiting Quillory.");
    expect(screen.getByRole("button", { name: "Turn on #recordings" })).toBeTruthy();
    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry loading remaining channels" }));
    await screen.findByRole("button", { name: "Turn on #launch" });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("button", { name: "Retry loading remaining channels" })).toBeNull();
    expect(cursors()).toEqual([null, "p2", "p2"]);
  });
});

it("draws the known providers' pictures whatever their case, and the first letter for any other", async () => {
  const host = memoryHost("dashboard");
  const recipe = (key: string, provider: string, displayName: string) => ({ key, provider, displayName, description: "", destinationKind: "page", status: "connected" });
  host.handle("list_quillory_collection_integrations", () => ({
    authenticated: true,
    environment: "production",
    workspaceId: "1",
    data: { canManage: true, bindings: [], recipes: [recipe("a", "Slack", "Slack"), recipe("b", "notion", "Notion"), recipe("c", "HUBSPOT", "HubSpot"), recipe("d", "zapier", "zapier flows")] },
  }));
  render(<CollectionIntegrationsDialog collection={{ publicId: "f-11", name: "Product" }} onClose={() => {}} />);
  await screen.findByText("zapier flows");
  const marks = [...document.querySelectorAll("[data-recipe] [data-provider-mark]")];
  expect(marks.map((m) => m.getAttribute("data-provider-mark"))).toEqual(["slack", "notion", "hubspot", "letter"]);
  expect(marks.slice(0, 3).every((m) => m.querySelector("svg") !== null)).toBe(true);
  expect(marks[3]!.textContent).toBe("Z");
});
