import { DashboardView } from "../shell/dashboard/dashboard-root";

export { DashboardView };
export default DashboardView;
