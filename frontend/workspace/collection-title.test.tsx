import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CommandReplies, PartialReply } from "../shell/bridge";
import { memoryHost } from "../test/host";
import { CollectionTitle } from "./collection-title";
import type { HostedCollection } from "./hosted-collections";

afterEach(cleanup);

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), info: vi.fn(), warning: vi.fn(), loading: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: Object.assign(vi.fn(), toasts) }));

const product: HostedCollection = { id: "11", publicId: "f-11", name: "Product", permission: "private", parent: null, itemCount: 2, recordingCount: 2, recordings: [], canManage: true, createdByCurrentUser: true } as HostedCollection;

function renameHost(reply: (name: string) => PartialReply<CommandReplies["rename_quillory_space"]>) {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  const asked: unknown[] = [];
  host.handlePartial("rename_quillory_space", (args) => {
    const request = (args as { request: { spaceId: string; name: string } }).request;
    asked.push({ spaceId: request.spaceId, name: request.name });
    return reply(request.name);
  });
  return asked;
}

describe("renaming an open Collection in place", () => {
  it("saves once on Enter, although the field's blur follows, and shows the service's name", async () => {
    const asked = renameHost((name) => ({ authenticated: true, success: true, space: { id: "11", name: `${name} (renamed)`, permission: "private", updatedAt: "2026-12-27T10:00:00Z" } }));
    const onRenamed = vi.fn();
    render(<CollectionTitle collection={product} onRenamed={onRenamed} />);
    fireEvent.click(screen.getByRole("button", { name: "Product" }));
    const field = screen.getByRole("textbox", { name: "Collection name" });
    fireEvent.change(field, { target: { value: "  Roadmap  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    await waitFor(() => expect(onRenamed).toHaveBeenCalledTimes(1));
    expect(asked).toEqual([{ spaceId: "11", name: "Roadmap" }]);
    expect(onRenamed.mock.calls[0]![0]).toMatchObject({ id: "11", name: "Roadmap (renamed)", updatedAt: "2026-12-27T10:00:00Z", itemCount: 2 });
    expect(toasts.success).toHaveBeenCalledWith("Renamed Collection to Roadmap (renamed)");
  });

  it.each([
    ["Escape gives the old name back", (field: HTMLElement) => (fireEvent.change(field, { target: { value: "Other" } }), fireEvent.keyDown(field, { key: "Escape" }))],
    ["a blank name saves nothing", (field: HTMLElement) => (fireEvent.change(field, { target: { value: "   " } }), fireEvent.blur(field))],
    ["the same name saves nothing", (field: HTMLElement) => (fireEvent.change(field, { target: { value: "Product " } }), fireEvent.keyDown(field, { key: "Enter" }))],
  ])("%s", (_, act) => {
    const asked = renameHost(() => ({ authenticated: true, success: true }));
    render(<CollectionTitle collection={product} onRenamed={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Product" }));
    act(screen.getByRole("textbox", { name: "Collection name" }));
    expect(asked).toEqual([]);
    expect(screen.getByRole("button", { name: "Product" })).toBeTruthy();
  });

  it("keeps the typed name in the field when the service refuses, and says why", async () => {
    renameHost(() => ({ authenticated: true, success: false, message: "Name taken" }));
    const onRenamed = vi.fn();
    render(<CollectionTitle collection={product} onRenamed={onRenamed} />);
    fireEvent.click(screen.getByRole("button", { name: "Product" }));
    const field = screen.getByRole("textbox", { name: "Collection name" });
    fireEvent.change(field, { target: { value: "Roadmap" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith("Could not rename Collection", { description: "Name taken" }));
    expect(onRenamed).not.toHaveBeenCalled();
    expect((screen.getByRole("textbox", { name: "Collection name" }) as HTMLInputElement).value).toBe("Roadmap");
  });

  it("is plain text for someone who cannot manage the Collection", () => {
    render(<CollectionTitle collection={{ ...product, canManage: false }} onRenamed={() => {}} />);
    expect(screen.getByRole("heading", { name: "Product" })).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });
});
