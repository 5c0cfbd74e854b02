// The frame's icons: 24 × 24 line drawings stroked in the current text colour.
// Inside the side panel, the rail toggle, the top bar and the toolbar every
// stroke is 1.8 px wide, so the icons are re-exported here at that width.
import type { LucideIcon, LucideProps } from 'lucide-react';
import {
  ArrowDownToLine,
  ChevronDown,
  ChevronLeft,
  Code,
  Copy,
  Eye,
  File,
  FilePlus,
  FileText,
  Folder,
  Image,
  Inbox,
  Link,
  List,
  ListChecks,
  ListOrdered,
  Minus,
  Moon,
  Plus,
  Quote,
  Redo2,
  RefreshCw,
  Save,
  Search,
  Slash,
  Sparkle,
  Sun,
  Type,
  Undo2,
  X,
} from 'lucide-react';

export const frameStroke = 1.8;

function framed(Icon: LucideIcon, name: string) {
  function FrameIcon(props: LucideProps) {
    return (
      <Icon
        size={16}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        {...props}
        strokeWidth={frameStroke}
      />
    );
  }
  FrameIcon.displayName = name;
  return FrameIcon;
}

export const FolderIcon = framed(Folder, 'FolderIcon');
export const DocumentIcon = framed(File, 'DocumentIcon');
export const PlusIcon = framed(Plus, 'PlusIcon');
export const ImportIcon = framed(Inbox, 'ImportIcon');
export const NewDocumentIcon = framed(FilePlus, 'NewDocumentIcon');
export const SearchIcon = framed(Search, 'SearchIcon');
export const ChevronLeftIcon = framed(ChevronLeft, 'ChevronLeftIcon');
export const EyeIcon = framed(Eye, 'EyeIcon');
export const AngleBracketsIcon = framed(Code, 'AngleBracketsIcon');
export const SparkleIcon = framed(Sparkle, 'SparkleIcon');
export const CaretIcon = framed(ChevronDown, 'CaretIcon');
export const SaveIcon = framed(Save, 'SaveIcon');
export const DownloadIcon = framed(ArrowDownToLine, 'DownloadIcon');
export const TextDocumentIcon = framed(FileText, 'TextDocumentIcon');
export const CopyIcon = framed(Copy, 'CopyIcon');
export const LinkIcon = framed(Link, 'LinkIcon');
export const PictureIcon = framed(Image, 'PictureIcon');
export const RefreshIcon = framed(RefreshCw, 'RefreshIcon');
export const CloseIcon = framed(X, 'CloseIcon');
export const UndoIcon = framed(Undo2, 'UndoIcon');
export const RedoIcon = framed(Redo2, 'RedoIcon');
export const QuoteIcon = framed(Quote, 'QuoteIcon');
export const RuleIcon = framed(Minus, 'RuleIcon');
export const TextStyleIcon = framed(Type, 'TextStyleIcon');
export const BulletListIcon = framed(List, 'BulletListIcon');
export const NumberedListIcon = framed(ListOrdered, 'NumberedListIcon');
export const TaskListIcon = framed(ListChecks, 'TaskListIcon');
export const SunIcon = framed(Sun, 'SunIcon');
export const MoonIcon = framed(Moon, 'MoonIcon');
export const DiagonalIcon = framed(Slash, 'DiagonalIcon');
