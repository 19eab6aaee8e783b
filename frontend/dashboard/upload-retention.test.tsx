import { act, render, screen } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { flush, memoryHost } from "../test/host";
import { asRetentionPrompt, pendingRetentionPrompt, RetentionPrompts, retentionKey } from "./upload-retention";

const prompt = { localRecordingId: "r1", workspaceId: "w1", environment: "production", cloudRecordingId: "c9", title: "Board call" };

describe("verified-upload retention", () => {
  it("keys a prompt by environment, workspace and recording; incomplete prompts are ignored", () => {
    expect(retentionKey(asRetentionPrompt(prompt)!)).toBe("verified-upload-retention:production:w1:r1");
    expect(asRetentionPrompt({ ...prompt, cloudRecordingId: "" })).toBeNull();
    // The core's pending list is read the same way, an empty title reading as none.
    expect(pendingRetentionPrompt({ ...prompt, title: "", localCopyDisposition: "kept" })).toEqual({ ...prompt, title: null, localCopyDisposition: "kept" });
    expect(pendingRetentionPrompt({ ...prompt, workspaceId: undefined })).toBeNull();
  });

  it("a prompt the core already marked \"deleting\" is resolved without asking", async () => {
    const host = memoryHost("dashboard");
    host.handle("resolve_verified_upload_retention", () => null);
    render(<Toaster />);
    new RetentionPrompts("PC").show({ ...prompt, localCopyDisposition: "deleting" });
    await act(flush);
    expect(host.calls).toEqual([
      {
        cmd: "resolve_verified_upload_retention",
        args: { localRecordingId: "r1", workspaceId: "w1", environment: "production", cloudRecordingId: "c9", action: "delete" },
      },
    ]);
    expect(host.emitted).toEqual([{ event: "recording-updated", payload: { id: "r1" } }]);
    expect(await screen.findByText("Local media deleted")).toBeTruthy();
    expect(screen.queryByText("Uploaded and verified in Quillory")).toBeNull();
  });

  it("asks once per key and says plainly when keeping fails", async () => {
    const host = memoryHost("dashboard");
    host.handle("resolve_verified_upload_retention", () => {
      throw new Error("Upload record is gone");
    });
    render(<Toaster />);
    const prompts = new RetentionPrompts("PC");
    prompts.show(prompt);
    prompts.show(prompt);
    expect(await screen.findByText("Board call is safely stored in Quillory. Remove its local media files from this PC?")).toBeTruthy();
    expect(screen.getAllByText("Uploaded and verified in Quillory")).toHaveLength(1);
    await act(async () => screen.getByRole("button", { name: "Keep on this PC" }).click());
    expect(await screen.findByText("Couldn't save your choice")).toBeTruthy();
    expect(screen.getByText("Upload record is gone")).toBeTruthy();
    expect(host.emitted).toEqual([]);
  });

  it("a Delete the core refuses at once says why, and the words stay once the prompt has gone", async () => {
    // The core answers before the prompt's own closing ends (a cloud that
    // says at once it has no such upload): the answer must not go with it.
    const kept = "Quillory no longer holds any of this recording, so its local media were kept. Upload it again.";
    const host = memoryHost("dashboard");
    host.handle("resolve_verified_upload_retention", () => {
      throw new Error(kept);
    });
    render(<Toaster />);
    const prompts = new RetentionPrompts("PC");
    prompts.show(prompt);
    await act(async () => (await screen.findByRole("button", { name: "Delete local media" })).click());
    expect(await screen.findByText("Couldn't delete the local media")).toBeTruthy();
    await act(() => new Promise((resolve) => setTimeout(resolve, 600)));
    expect(screen.getByText("Couldn't delete the local media")).toBeTruthy();
    expect(screen.getByText(kept)).toBeTruthy();
    expect(screen.queryByText("Uploaded and verified in Quillory")).toBeNull();
    // Nothing was decided: the choice is offered again when the core lists it again.
    act(() => prompts.showPending(prompt));
    expect(await screen.findByText("Uploaded and verified in Quillory")).toBeTruthy();
  });
});
