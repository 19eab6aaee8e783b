import { DashboardView } from "../dashboard/dashboard-root";

export { DashboardView };
export default DashboardView;
