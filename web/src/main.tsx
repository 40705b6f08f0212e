import { render } from 'preact';
// Installs the native side's entry points before anything else runs.
import './bridge';
import './index.css';
import { AppFrame } from './frame/AppFrame';
import { I18nProvider } from './i18n';
import { shellModules } from './shell';

const root = document.getElementById('root');
if (root) {
  render(
    <I18nProvider>
      <AppFrame shell={shellModules} />
    </I18nProvider>,
    root,
  );
}
