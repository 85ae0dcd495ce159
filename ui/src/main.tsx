import { render } from 'preact';
import { App } from './App';
import { initTheme } from './lib/appearance';
import { installDiagnostics } from './lib/diagnostics';
import './styles/tokens.css';
import './styles/app.css';

// The theme first, so nothing is ever drawn in the wrong one.
initTheme();
// Before anything else runs, so an error of the first render is kept too.
installDiagnostics();
// A file dropped on the window would otherwise replace the page.
for (const name of ['dragover', 'drop'] as const) window.addEventListener(name, (e) => e.preventDefault());
const root = document.getElementById('root');
if (root) render(<App />, root);
