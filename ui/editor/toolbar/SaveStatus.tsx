import { activeDoc } from '../../workspace/store';
import { useWorkspace } from '../../workspace/useWorkspace';

// "Unsaved changes" while dirty; "Saved" for a clean document that holds a
// browser file handle; nothing for one saved through the desktop host.
export function SaveStatus() {
  const doc = useWorkspace(activeDoc);
  let status = null;
  if (doc?.dirty) {
    status = (
      <>
        <span className="src-pip" />
        Unsaved changes
      </>
    );
  } else if (doc?.origin.kind === 'handle') {
    status = 'Saved';
  }
  return <div className="sub-right">{status}</div>;
}
