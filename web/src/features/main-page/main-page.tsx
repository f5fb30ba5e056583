export function MainPage() {
  return <main />;
}
