// The dashboard window's page as the program shows it, for tests that go
// through its sidebar and sections: the app's providers and the toasts.

import { act, render } from "@testing-library/react";
import { Toaster } from "sonner";
import { AppProvider } from "../shell/app-provider";
import { DashboardView } from "../dashboard/dashboard-root";
import { flush } from "./host";

/** Renders the dashboard and lets its first reads answer. */
export async function mountDashboard(): Promise<void> {
  render(
    <AppProvider>
      <DashboardView />
      <Toaster />
    </AppProvider>,
  );
  await act(flush);
  await act(flush);
}
