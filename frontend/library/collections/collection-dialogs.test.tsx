import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../../test/host";
import { CollectionSettingsDialog, CreateLocalCollectionDialog } from "./collection-dialogs";
import type { LocalCollection } from "./local-collections";

const sales: LocalCollection = { id: "sales", name: "Sales", description: "Deals ", folderName: "sales", isDefault: false };

function renderCreate(initialName = "") {
  const host = memoryHost("dashboard");
  host.handlePartial("create_recording_folder", (args) => {
    const input = args.input as { name: string; folderName: string; useAsDefault: boolean };
    return { id: input.folderName, name: input.name, folderName: input.folderName, isDefault: input.useAsDefault };
  });
  const created: LocalCollection[] = [];
  const open = vi.fn();
  render(
    <>
      <CreateLocalCollectionDialog open onOpenChange={open} initialName={initialName} storageRoot="/data/rec/" onCreated={(c) => created.push(c)} />
      <Toaster />
    </>,
  );
  return { host, created, open };
}

describe("creating a local Collection", () => {
  it("lets the location follow the name until it is typed in, then creates with the slug", async () => {
    const { host, created, open } = renderCreate();
    const dialog = screen.getByRole("dialog", { name: "Create local-only Collection" });
    const name = within(dialog).getByLabelText("Collection name");
    const location = within(dialog).getByLabelText("Location");
    fireEvent.change(name, { target: { value: "Sales Calls" } });
    expect((location as HTMLInputElement).value).toBe("Sales Calls");
    expect(within(dialog).getByText("Saved in /data/rec/sales-calls")).toBeTruthy();
    fireEvent.change(location, { target: { value: "Sales Calls!! 2026" } });
    fireEvent.change(name, { target: { value: "Sales" } });
    expect((location as HTMLInputElement).value).toBe("Sales Calls!! 2026");
    fireEvent.click(within(dialog).getByRole("switch", { name: "Use for new recordings" }));
    fireEvent.keyDown(name, { key: "Enter" });
    await waitFor(() => expect(created.map((c) => c.id)).toEqual(["sales-calls-2026"]));
    expect(host.calls.find((c) => c.cmd === "create_recording_folder")?.args).toEqual({ input: { name: "Sales", folderName: "sales-calls-2026", useAsDefault: true } });
    expect(host.emitted.map((e) => e.event)).toEqual(["recording-folders-changed"]);
    expect(open).toHaveBeenCalledWith(false);
    expect(await screen.findByText("Sales will also be used for new recordings.")).toBeTruthy();
  });

  it.each([
    ["?!?", "Collection storage location is required"],
    ["__main_recordings__", '"__main_recordings__" is reserved — please pick a different folder location.'],
  ])("refuses the location %j and sends nothing", async (typed, error) => {
    const { host } = renderCreate("Anything");
    const dialog = screen.getByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Location"), { target: { value: typed } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Create Collection" }));
    expect(await screen.findByText(error)).toBeTruthy();
    expect(host.calls.some((c) => c.cmd === "create_recording_folder")).toBe(false);
    expect(screen.getByRole("dialog", { name: "Create local-only Collection" })).toBeTruthy();
  });

  it("keeps the dialog and its fields when the core refuses", async () => {
    const { host } = renderCreate("Team");
    host.handle("create_recording_folder", () => {
      throw new Error("disk full");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByRole("button", { name: "Create Collection" }));
    expect(await screen.findByText("Failed to create Collection")).toBeTruthy();
    expect(screen.getByText("disk full")).toBeTruthy();
    expect((screen.getByLabelText("Collection name") as HTMLInputElement).value).toBe("Team");
  });
});

function renderSettings(collection: LocalCollection) {
  const host = memoryHost("dashboard");
  host.handlePartial("update_recording_folder", (args) => [{ id: "sales", ...(args.input as object), isDefault: false }]);
  const saved: string[] = [];
  const closed = vi.fn();
  render(
    <>
      <CollectionSettingsDialog collection={collection} onClose={closed} storageRoot="/data/rec" onSaved={(_, id) => saved.push(id)} onRemoved={() => {}} />
      <Toaster />
    </>,
  );
  return { host, saved, closed };
}

describe("Collection settings", () => {
  it("saves a new name without asking to move files", async () => {
    const { host, saved } = renderSettings(sales);
    fireEvent.change(screen.getByLabelText("Collection name"), { target: { value: "Deals" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(saved).toEqual(["sales"]));
    expect(screen.queryByRole("dialog", { name: "Move existing recordings?" })).toBeNull();
    expect(host.calls.find((c) => c.cmd === "update_recording_folder")?.args).toEqual({
      folderId: "sales",
      input: { name: "Deals", description: "Deals", folderName: "sales", moveExistingRecordings: false, useAsDefault: false },
    });
    expect(await screen.findByText("Collection settings saved.")).toBeTruthy();
  });

  it("asks once when the location changes; \"Keep Files Here\" saves without moving", async () => {
    const { host, saved } = renderSettings(sales);
    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "Big Deals" } });
    expect(screen.getByText("New location /data/rec/big-deals")).toBeTruthy();
    expect(screen.getByText("We will ask whether to move existing recordings to the new location when you save.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    const ask = await screen.findByRole("dialog", { name: "Move existing recordings?" });
    expect(host.calls.some((c) => c.cmd === "update_recording_folder")).toBe(false);
    fireEvent.click(within(ask).getByRole("button", { name: "Keep Files Here" }));
    await waitFor(() => expect(saved).toEqual(["sales"]));
    const calls = host.calls.filter((c) => c.cmd === "update_recording_folder");
    expect(calls).toHaveLength(1);
    expect((calls[0].args.input as { moveExistingRecordings: boolean; folderName: string }).moveExistingRecordings).toBe(false);
    expect((calls[0].args.input as { folderName: string }).folderName).toBe("big-deals");
  });

  it("\"Move Files\" saves with the move and says the recordings moved", async () => {
    const { host } = renderSettings(sales);
    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "deals" } });
    fireEvent.click(screen.getByRole("button", { name: "Save Changes" }));
    fireEvent.click(within(await screen.findByRole("dialog", { name: "Move existing recordings?" })).getByRole("button", { name: "Move Files" }));
    expect(await screen.findByText("Collection settings saved and existing recordings were moved to the new location.")).toBeTruthy();
    expect((host.calls.find((c) => c.cmd === "update_recording_folder")?.args.input as { moveExistingRecordings: boolean }).moveExistingRecordings).toBe(true);
  });

  it("\"Recordings\" as the default has its switch on and disabled, and Save only closes", async () => {
    const { host, closed } = renderSettings({ id: "__main_recordings__", name: "Recordings", description: "", folderName: "recordings", isDefault: true });
    const dialog = screen.getByRole("dialog", { name: "Recordings Collection" });
    const toggle = within(dialog).getByRole("switch", { name: "Use for new recordings" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect((toggle as HTMLButtonElement).disabled).toBe(true);
    expect(within(dialog).getByText("The main Recordings Collection is currently used for new recordings.")).toBeTruthy();
    expect(within(dialog).getByTestId("storage-folder").textContent).toBe("/data/rec");
    fireEvent.click(within(dialog).getByRole("button", { name: "Save Changes" }));
    await act(flush);
    expect(closed).toHaveBeenCalled();
    expect(host.calls).toEqual([]);
  });
});
