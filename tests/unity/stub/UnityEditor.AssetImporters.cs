// Our own stand-in for the scripted-importer framework the Takeforge importer uses: signatures
// only, every member throws.
using System;
using Object = UnityEngine.Object;

namespace UnityEditor.AssetImporters
{
    public class AssetImportContext
    {
        public string assetPath { get { throw new NotImplementedException(); } }
        public void LogImportError(string msg, Object obj = null) { throw new NotImplementedException(); }
        public void LogImportWarning(string msg, Object obj = null) { throw new NotImplementedException(); }
        public void AddObjectToAsset(string identifier, Object obj) { throw new NotImplementedException(); }
        public void SetMainObject(Object obj) { throw new NotImplementedException(); }
        public void DependsOnSourceAsset(string path) { throw new NotImplementedException(); }
    }

    public abstract class ScriptedImporter : AssetImporter
    {
        public abstract void OnImportAsset(AssetImportContext ctx);
    }

    [AttributeUsage(AttributeTargets.Class, Inherited = false)]
    public class ScriptedImporterAttribute : Attribute
    {
        public ScriptedImporterAttribute(int version, string ext) { }
    }

    public abstract class AssetImporterEditor : Editor
    {
        public override void OnInspectorGUI() { throw new NotImplementedException(); }
    }

    public abstract class ScriptedImporterEditor : AssetImporterEditor
    {
    }
}
