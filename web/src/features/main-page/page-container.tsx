import type { ReactNode } from "react";

export function PageContainer({ children }: { children: ReactNode }) {
  return (
    <div className="container mx-auto flex w-full flex-col gap-4 px-4 pt-4 pb-16">
      {children}
    </div>
  );
}
