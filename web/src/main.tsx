import { render } from 'preact';
// Installs the native side's entry points before anything else runs.
import './bridge';
import './index.css';
import { App } from './app';
import { shellModules } from './shell';

const root = document.getElementById('root');
if (root) {
  render(<App shell={shellModules} />, root);
}
