import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import { flush, memoryHost } from "../../test/host";
import { ModelActions, OFFLINE_DOWNLOAD_TOOLTIP } from "./model-row";

async function focusDownload() {
  const button = screen.getByRole("button", { name: "Download Base" });
  await act(async () => {
    fireEvent.keyDown(document, { key: "Tab" });
    button.focus();
    await new Promise((r) => setTimeout(r, 80));
  });
}

describe("a model's Download button", () => {
  it.each([
    [true, OFFLINE_DOWNLOAD_TOOLTIP],
    [false, null],
  ])("with offline mode %s says that it goes online: %s", async (offline, tooltip) => {
    const host = memoryHost("dashboard");
    host.handle("get_offline_mode", () => offline);
    render(
      <AppProvider>
        <ModelActions name="Base" installed={false} download={null} busy={false} onDownload={() => {}} onCancel={() => {}} onDelete={() => {}} />
      </AppProvider>,
    );
    for (let i = 0; i < 3; i++) await act(flush);
    await focusDownload();
    if (tooltip) expect((await screen.findByRole("tooltip")).textContent).toContain(tooltip);
    else expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
