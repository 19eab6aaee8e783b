import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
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
