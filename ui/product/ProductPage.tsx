export function ProductPage() {
  return (
    <main className="product">
      <h1>Veldrane</h1>
      <p>A local Markdown reader and editor with two lenses: rendered Visual and Raw source.</p>
      <p>
        <a href="/app">Open the app</a>
      </p>
    </main>
  );
}
