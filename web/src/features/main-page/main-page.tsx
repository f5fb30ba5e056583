import {
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
} from "@/components/ui/card";
import { BackupsPanel } from "@/features/backups";
import { useShowSync } from "@/features/check-sync";
import { LogsPanel } from "@/features/logs";
import { ToastArea } from "@/features/toasts";
import { PageContainer } from "./page-container";
import { SettingsForm } from "./settings-form";

export function MainPage() {
  const { checkNow, syncNow } = useShowSync();
  return (
    <main className="dark flex min-h-screen flex-col bg-background text-foreground">
      <PageContainer>
        <Card>
          <CardHeader>
            <CardTitle>Brevindel QORV Connector Installer</CardTitle>
            <CardDescription>
              Automatically sync and notify of Brevindel plugin updates
            </CardDescription>
          </CardHeader>
          <CardContent>
            <SettingsForm checkNow={checkNow} syncNow={syncNow} />
          </CardContent>
        </Card>
        <BackupsPanel />
        <LogsPanel />
      </PageContainer>
      <ToastArea />
    </main>
  );
}
