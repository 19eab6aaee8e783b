import { PlaceholderView } from "./placeholder-view";

export function DashboardView() {
  return <PlaceholderView name="Dashboard" />;
}
export default DashboardView;
